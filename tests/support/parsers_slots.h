// The command answer slots, for tests that check which parser took a frame.
#pragma once
#include <cstdint>

#include "commands/app_eboard.h"
#include "commands/app_genUid.h"
#include "commands/app_identify.h"
#include "commands/app_learn.h"
#include "commands/app_setup.h"
#include "commands/app_testRele.h"

inline uint32_t identifySlot() { return uidAnswIdentify; }
inline uint32_t releSlot() { return uidAnswRele; }
inline uint32_t learnSlot() { return uidAnswLearn; }
inline uint32_t eboardSlot() { return uidAnswEBoard; }
inline uint32_t setupSlot() { return uidAnswSetup; }
inline uint32_t uidSlot() { return uidAnswUID; }
