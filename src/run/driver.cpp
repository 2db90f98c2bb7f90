#include "run/driver.h"

#include <memory>
#include <optional>
#include <string>

#include "input/file_scan.h"
#include "input/read_ahead.h"
#include "input/spectrum_file.h"
#include "output/file_identity.h"
#include "output/output_files.h"
#include "run/dialogue.h"
#include "run/settings.h"
#include "run/signals.h"
#include "run/station_run.h"
#include "text/failure.h"
#include "text/line_source.h"

namespace stationspec::run {

namespace {

// The console gives the station's answers as the run comes to need them.
class DialogueQuestions final : public StationQuestions {
public:
    DialogueQuestions(Console& console, std::optional<StopThread>& stops, text::StagedFiles& staged)
        : console_(console), stops_(stops), staged_(staged) {}

    void ask_station(RunSettings& settings) override { run::ask_station(console_, settings); }
    void ask_revised_azimuth(RunSettings& settings) override { run::ask_revised_azimuth(console_, settings); }
    void no_station_match() override {
        show_no_station_match(console_);
        text::flush_sink(console_.out);
    }
    void show_next_name(const SeriesName& name) override { run::show_next_name(console_, name.shown()); }
    void outputs_opening() override { stops_.emplace(staged_); }

private:
    Console& console_;
    std::optional<StopThread>& stops_;
    text::StagedFiles& staged_;
};

// An output file that is the first spectrum file would cut it to nothing.
void refuse_output_over_input(const RunSettings& settings) {
    if (auto refusal = output::output_over_first_file(settings.input_name, settings.eng_name, settings.txt_name,
                                                      settings.dat_name)) {
        text::fail(*refusal);
    }
}

// What the dialogue's run owns besides its station's run: the console and the scan's
// source and buffers, reused file after file.
struct DialogueState {
    // The station's files while they are staged; first, so that it is let go last.
    text::StagedFiles staged;
    // Before the rest, so that it is let go after them: a failure puts the station's files
    // in place before a stop held back can act.
    std::optional<StopThread> stops;
    Console console;
    text::LineSource spectrum;
    input::ScanBuffers buffers;
    // The files after the second one scanned on worker threads, made once stops are held
    // so that the workers inherit the mask; let go (the workers joined) before the stops.
    std::unique_ptr<input::ReadAhead> read_ahead;
};

// While it lives, a stop waits for the time step being written.
std::shared_lock<std::shared_timed_mutex> writing(DialogueState& state) {
    return state.stops ? state.stops->writing() : std::shared_lock<std::shared_timed_mutex>();
}

void end_run(DialogueState& state, StationRun& station) {
    {
        const auto guard = writing(state);
        station.close();
    }
    text::flush_sink(state.console.out);
}

// The file's records, once the station's run has taken its header and goes on in it.
void scan_records_if_wanted(DialogueState& state, StationRun& station, input::FileScan& scan,
                            const RunLimits& limits) {
    if (station.take_header(scan)) {
        const input::StationRequest request = station.request();
        input::scan_file_records(state.spectrum, {&request, 1}, state.buffers, scan, limits.max_records_per_file);
    }
    text::close_source(state.spectrum);
}

// The station is asked only once the first file's header is read, so the first file is
// scanned in its two halves, on this thread.
input::FileScan scan_first_file(DialogueState& state, StationRun& station, const RunLimits& limits) {
    input::FileScan scan;
    const std::string& file = station.next_name().file();
    if (!text::open_file_source(state.spectrum, file, input::spectrum_channel)) {
        // Only the first file's absence is a fault: a later one ends the series.
        text::fail(first_file_failure(file));
    }
    scan = input::scan_file_header(state.spectrum, &station.carried_header());
    scan_records_if_wanted(state, station, scan, limits);
    return scan;
}

// A later file on this thread, as the first file's second half reads it.
input::FileScan scan_in_turn(DialogueState& state, StationRun& station, const RunLimits& limits) {
    const text::FileOpening opening = text::open_series_file(state.spectrum, station.next_name().file(),
                                                             input::spectrum_channel, text::FileKinds::regular_only);
    input::FileScan scan = opening.outcome == text::OpenOutcome::opened
                               ? input::scan_file_header(state.spectrum, &station.carried_header())
                               : input::unopened_scan(opening);
    scan_records_if_wanted(state, station, scan, limits);
    return scan;
}

// A later file as the workers scanned it ahead (or at once, when the prediction missed).
input::FileScan scan_ahead(input::ReadAhead& read_ahead, StationRun& station, unsigned jobs) {
    const std::string& file = station.next_name().file();
    const input::StationRequest request = station.request();
    input::FileScan scan = read_ahead.scan(file, {&request, 1}, station.names_ahead(2 * std::size_t(jobs)));
    if (scan.outcome == input::FileOutcome::needs_carried_header) {
        scan = read_ahead.scan_with_header(file, {&request, 1}, station.carried_header());
    }
    station.take_header(scan);
    return scan;
}

int conduct(DialogueState& state, const RunLimits& limits) {
    RunSettings settings;
    ask_run_window(state.console, settings);
    output::derive_output_names(settings.eng_name, settings.txt_name, settings.dat_name);
    refuse_output_over_input(settings);
    const unsigned jobs = jobs_for_run(0);

    DialogueQuestions questions(state.console, state.stops, state.staged);
    StationRun station(settings, SeriesName::fixed(settings.input_name),
                       {std::string(text::file_name_of(settings.eng_name)),
                        std::string(text::file_name_of(settings.txt_name)),
                        std::string(text::file_name_of(settings.dat_name)), &state.staged},
                       questions, limits);
    bool first_file = true;
    while (station.running()) {
        input::FileScan scan;
        if (first_file) {
            scan = scan_first_file(state, station, limits);
            first_file = false;
        } else {
            // A later time-step file that is one of the outputs has been cut to the run's
            // own lines: the run ends with the steps written.
            if (auto refusal = station.output_named(station.next_name().file())) {
                end_run(state, station);
                text::fail(*refusal);
            }
            // The station's files are open from the first file on, so stops are held.
            if (jobs > 1 && state.stops && !state.read_ahead) {
                state.read_ahead = make_read_ahead(jobs, limits.max_records_per_file);
            }
            scan = state.read_ahead ? scan_ahead(*state.read_ahead, station, state.read_ahead->jobs())
                                    : scan_in_turn(state, station, limits);
        }
        if (!station.running()) break;
        {
            const auto guard = writing(state);
            station.take_station(scan, scan.stations.front());
        }
        // A SIGINT or SIGTERM that came during the time step just written ends the run
        // now, when every file holds whole time steps.
        if (state.stops) {
            if (const std::optional<int> stop = state.stops->take_stop()) {
                end_run(state, station);
                throw Interrupted(*stop);
            }
        }
    }
    end_run(state, station);
    // A run that converts nothing is no success for a script, however orderly its end.
    if (const std::optional<std::string> why = station.why_nothing_written()) text::fail(*why);
    return 0;
}

}  // namespace

int run_conversion(std::FILE* console_in, std::FILE* console_out, const RunLimits& limits) {
    // A failure leaves through here: the run's files then hand over what was written to
    // them and are let go before the failure is reported.
    auto state = std::make_unique<DialogueState>();
    open_console(state->console, console_in, console_out);
    return conduct(*state, limits);
}

}  // namespace stationspec::run
