/*
 * Prepares the process, reads the environment once, and sends the parsed command line to the
 * overload of Dispatch for its kind of request. The value that overload returns is the exit
 * status. Failures thrown anywhere below end in main's handlers, which print one message to stderr
 * and choose the status.
 */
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

namespace app = stationspec::app;
namespace engine = stationspec::engine;
namespace scan = stationspec::scan;

namespace core = stationspec::core;

// A STATIONSPEC_JOBS that says nothing sensible is refused before the run asks or opens
// anything, rather than passed over in silence.
int refused_jobs_variable(const core::Failure& refusal) {
    std::fprintf(stderr, "stationspec: %s\n", refusal.message.c_str());
    return app::refused_command_line_status;
}

// The visitor for the variant that parse_command_line returns: a new kind of request needs an
// overload here, or std::visit does not compile. It holds only a reference, so the environment
// must outlive the visit.
struct Dispatch {
    // Read once, at the start.
    const app::RunEnvironment& environment;

    // The check of skipped rows the environment asks for; a choice not taken is said once,
    // as the run starts.
    scan::RowCheckKernel kernel() const {
        const app::KernelChosen chosen = app::kernel_chosen(environment);
        // Printed at every call, so a path that runs a conversion calls kernel() just once.
        if (!chosen.warning.empty()) std::fprintf(stderr, "%s\n", chosen.warning.c_str());
        return chosen.kernel;
    }

    int operator()(const app::DialogueRun&) const {
        if (const auto refusal = app::jobs_variable_refusal(environment)) return refused_jobs_variable(*refusal);
        return app::run_conversion(stdin, stdout, {}, app::jobs_asked(0, environment), kernel(),
                                   app::gzip_inflate_chosen(environment));
    }
    int operator()(const app::ShownText& shown) const {
        std::fputs(shown.text.c_str(), stdout);
        return 0;
    }
    int operator()(const app::RefusedCommandLine& refused) const {
        std::fprintf(stderr, "%s\n", refused.message.c_str());
        return app::refused_command_line_status;
    }
    int operator()(const app::SeriesRequest& request) const {
        // The request comes in const; the copy takes the settings that come from the environment.
        app::SeriesRequest asked = request;
        asked.kernel = kernel();
        asked.gzip = app::gzip_inflate_chosen(environment);
        // A job count from the command line wins, and the variable is then not even checked: a
        // senseless STATIONSPEC_JOBS stops only a run that would use it.
        if (request.jobs != 0) return app::run_series(asked);
        if (const auto refusal = app::jobs_variable_refusal(environment)) return refused_jobs_variable(*refusal);
        asked.jobs = app::jobs_asked(0, environment);
        return app::run_series(asked);
    }
    int operator()(const app::NetcdfStationList& request) const { return app::run_station_list(request); }
    int operator()(const app::LegacyDump& request) const { return app::run_legacy_dump(request); }
    int operator()(const app::ListRequest& list) const {
        return app::list_stations(list.path, stdout, app::gzip_inflate_chosen(environment));
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything is opened: on POSIX a new file takes the lowest free descriptor, so
    // with stdout closed an output file could become descriptor 1 and receive the console's lines.
    engine::open_missing_standard_streams();
    // Declared outside the try block, so it is still in force while the handlers print.
    const engine::IgnoredWriteSignals ignored_write_signals;
    // Must precede the making of any StagedFiles, whose bound is a quarter of the soft limit at
    // that moment: 128 files kept open under a limit of 512, 256 under 1024.
    engine::raise_open_file_limit();
    try {
        const app::RunEnvironment environment = app::read_environment();
        return std::visit(Dispatch{environment}, app::parse_command_line(argc, argv));
    } catch (const engine::Interrupted& stop) {
        // By now unwinding has destroyed the run's sinks, which put their files in place. Flushing
        // stdout first keeps its lines ahead of the message where both go to one terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "stationspec: %s\n", stop.what());
        return stop.exit_status();
    } catch (const stationspec::core::RunFailure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "stationspec: %s\n", failure.what());
        // A request refused before any file was opened ends as the command line's refusals do.
        return failure.kind() == core::FailureKind::refused_request ? app::refused_command_line_status : 1;
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "stationspec: unexpected failure: %s\n", failure.what());
        return 1;
    }
}
