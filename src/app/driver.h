#pragma once
// The whole conversion run: the dialogue on the console, then one time-step file after
// another until the window, the files or the station run out.
#include <cstdio>

#include "engine/settings.h"
#include "io/decompress.h"

namespace stationspec::app {

// Reads answers from console_in and writes the dialogue to console_out. Returns the exit
// status of an orderly end (0); a failure ends the run by throwing core::RunFailure, after
// every line written so far has been handed to the output files.
// jobs: the threads at work at once (0: one per core); kernel: the check of skipped rows;
// gzip: the decoder of gzip files.
int run_conversion(std::FILE* console_in, std::FILE* console_out, const engine::RunLimits& limits = {},
                   unsigned jobs = 0, scan::RowCheckKernel kernel = scan::chosen_row_check(),
                   io::GzipInflate gzip = io::GzipInflate::fastest);

}  // namespace stationspec::app
