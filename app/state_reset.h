// Puts every module of the tool back to its start-up state (tests, fuzz targets,
// benchmarks). The cable backends are outside world and are reset by their owners.
#pragma once

void state_resetAll();
