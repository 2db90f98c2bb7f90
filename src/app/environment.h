#pragma once
// What the environment says to a run, read once when the program starts and passed down
// as values: the rooms below never read it.
#include <optional>
#include <string>

#include "core/failure.h"
#include "io/decompress.h"
#include "scan/row_check.h"

namespace stationspec::app {

struct RunEnvironment {
    std::optional<std::string> jobs;    // STATIONSPEC_JOBS
    std::optional<std::string> kernel;  // STATIONSPEC_KERNEL
    std::optional<std::string> gzip;    // STATIONSPEC_GZIP_INFLATE
};

RunEnvironment read_environment();

// The refusal of a STATIONSPEC_JOBS that is set and is no number of jobs, naming it.
std::optional<core::Failure> jobs_variable_refusal(const RunEnvironment& environment);

// The check of skipped rows a run takes: the kernel STATIONSPEC_KERNEL names, else (or
// where this processor cannot run it) the fastest, with the warning that says why, empty
// when the choice is as asked.
struct KernelChosen {
    scan::RowCheckKernel kernel;
    std::string warning;
};
KernelChosen kernel_chosen(const RunEnvironment& environment);

// The gzip decoder a run takes: zlib's where STATIONSPEC_GZIP_INFLATE is "zlib" (in a
// build with a faster one too, so that each can be tested), else the fastest.
io::GzipInflate gzip_inflate_chosen(const RunEnvironment& environment);

// The jobs a run takes: those asked for on the command line (0: none asked), else the
// environment's, else one per core the process may run on.
unsigned jobs_asked(unsigned requested, const RunEnvironment& environment);

}  // namespace stationspec::app
