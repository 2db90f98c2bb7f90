/*
 * Copies three environment variables into a RunEnvironment once, then turns that copy into a
 * refusal, a row-check kernel, a gzip decoder and a number of jobs. The functions after
 * read_environment take the variables from the copy alone.
 */
#include "app/environment.h"

#include <cstdlib>

#include "input/read_ahead.h"

namespace stationspec::app {

namespace {

// Null stands for a variable that is not set, which keeps it apart from one set to an empty text.
const char* value_of(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

}  // namespace

RunEnvironment read_environment() {
    RunEnvironment environment;
    if (const char* jobs = std::getenv("STATIONSPEC_JOBS")) environment.jobs = jobs;
    if (const char* kernel = std::getenv("STATIONSPEC_KERNEL")) environment.kernel = kernel;
    if (const char* gzip = std::getenv("STATIONSPEC_GZIP_INFLATE")) environment.gzip = gzip;
    return environment;
}

std::optional<core::Failure> jobs_variable_refusal(const RunEnvironment& environment) {
    return input::jobs_variable_refusal(value_of(environment.jobs));
}

KernelChosen kernel_chosen(const RunEnvironment& environment) {
    const scan::RowCheckChoice choice =
        scan::choose_row_check(value_of(environment.kernel), scan::processor_instruction_sets());
    return {choice.variant->check, choice.warning};
}

io::GzipInflate gzip_inflate_chosen(const RunEnvironment& environment) {
    // An unset variable compares unequal to "zlib", so it gives the fastest, as another spelling
    // such as "ZLIB" does.
    return environment.gzip == "zlib" ? io::GzipInflate::zlib : io::GzipInflate::fastest;
}

unsigned jobs_asked(unsigned requested, const RunEnvironment& environment) {
    return input::default_jobs(requested, value_of(environment.jobs), input::usable_cores());
}

}  // namespace stationspec::app
