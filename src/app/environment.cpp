#include "app/environment.h"

#include <cstdlib>

#include "input/read_ahead.h"

namespace stationspec::app {

namespace {

const char* value_of(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

}  // namespace

RunEnvironment read_environment() {
    RunEnvironment environment;
    if (const char* jobs = std::getenv("STATIONSPEC_JOBS")) environment.jobs = jobs;
    return environment;
}

std::optional<std::string> jobs_variable_refusal(const RunEnvironment& environment) {
    return input::jobs_variable_refusal(value_of(environment.jobs));
}

unsigned jobs_asked(unsigned requested, const RunEnvironment& environment) {
    return input::default_jobs(requested, value_of(environment.jobs), input::usable_cores());
}

}  // namespace stationspec::app
