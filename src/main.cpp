#include <cstdio>
#include <exception>
#include <string>
#include <variant>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/environment.h"
#include "app/series_run.h"
#include "app/station_list.h"
#include "core/failure.h"
#include "engine/signals.h"

namespace {

namespace run = stationspec::run;

namespace core = stationspec::core;

// A STATIONSPEC_JOBS that says nothing sensible is refused before the run asks or opens
// anything, rather than passed over in silence.
int refused_jobs_variable(const std::string& refusal) {
    std::fprintf(stderr, "stationspec: %s\n", refusal.c_str());
    return run::refused_command_line_status;
}

struct Dispatch {
    // Read once, at the start.
    const run::RunEnvironment& environment;

    int operator()(const run::DialogueRun&) const {
        if (const auto refusal = run::jobs_variable_refusal(environment)) return refused_jobs_variable(*refusal);
        return run::run_conversion(stdin, stdout, {}, run::jobs_asked(0, environment));
    }
    int operator()(const run::ShownText& shown) const {
        std::fputs(shown.text.c_str(), stdout);
        return 0;
    }
    int operator()(const run::RefusedCommandLine& refused) const {
        std::fprintf(stderr, "%s\n", refused.message.c_str());
        return run::refused_command_line_status;
    }
    int operator()(const run::SeriesRequest& request) const {
        if (request.jobs != 0) return run::run_series(request);
        if (const auto refusal = run::jobs_variable_refusal(environment)) return refused_jobs_variable(*refusal);
        run::SeriesRequest asked = request;
        asked.jobs = run::jobs_asked(0, environment);
        return run::run_series(asked);
    }
    int operator()(const run::NetcdfStationList& request) const { return run::run_station_list(request); }
    int operator()(const run::LegacyDump& request) const { return run::run_legacy_dump(request); }
    int operator()(const run::ListRequest& list) const { return run::list_stations(list.path, stdout); }
};

}  // namespace

int main(int argc, char** argv) {
    run::open_missing_standard_streams();
    const run::IgnoredWriteSignals ignored_write_signals;
    run::raise_open_file_limit();
    try {
        const run::RunEnvironment environment = run::read_environment();
        return std::visit(Dispatch{environment}, run::parse_command_line(argc, argv));
    } catch (const run::Interrupted& stop) {
        std::fflush(stdout);
        std::fprintf(stderr, "stationspec: %s\n", stop.what());
        return stop.exit_status();
    } catch (const stationspec::core::RunFailure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "stationspec: %s\n", failure.what());
        return 1;
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "stationspec: unexpected failure: %s\n", failure.what());
        return 1;
    }
}
