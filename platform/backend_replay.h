// The replay cable backend: test hook.
#pragma once

// Forgets the loaded capture and the playback.
void replay_reset();
