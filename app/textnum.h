// Numbers typed or read from files: atoi's reading, without its overflow.
#pragma once

// The leading decimal number of `text` (white space and a sign before it allowed), held
// within [low, high]; 0 (held within the range) when the text has none.
long text_number(const char *text, long low, long high);
