#pragma once
// The whole conversion run: the dialogue on the console, then one time-step file after
// another until the window, the files or the station run out.
#include <cstdio>

#include "engine/settings.h"

namespace stationspec::app {

// Reads answers from console_in and writes the dialogue to console_out. Returns the exit
// status of an orderly end (0); a failure ends the run by throwing core::RunFailure, after
// every line written so far has been handed to the output files.
// jobs: the files scanned at once (0: one per core).
int run_conversion(std::FILE* console_in, std::FILE* console_out, const engine::RunLimits& limits = {},
                   unsigned jobs = 0);

}  // namespace stationspec::app
