// inih's header under another name for its handler type: our settings handler is
// itself called ini_handler.
#pragma once
#define ini_handler ini_handler_fn
#include <ini.h>
#undef ini_handler
