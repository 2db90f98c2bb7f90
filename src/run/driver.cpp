#include "run/driver.h"

#include <memory>
#include <string>

#include "input/file_scan.h"
#include "input/spectrum_file.h"
#include "output/output_files.h"
#include "run/dialogue.h"
#include "run/settings.h"
#include "run/station_run.h"
#include "text/failure.h"
#include "text/line_source.h"

namespace stationspec::run {

namespace {

// The console gives the station's answers as the run comes to need them.
class DialogueQuestions final : public StationQuestions {
public:
    explicit DialogueQuestions(Console& console) : console_(console) {}

    void ask_station(RunSettings& settings) override { run::ask_station(console_, settings); }
    void ask_revised_azimuth(RunSettings& settings) override { run::ask_revised_azimuth(console_, settings); }
    void no_station_match() override {
        show_no_station_match(console_);
        text::flush_sink(console_.out);
    }
    void show_next_name(const SeriesName& name) override { run::show_next_name(console_, name.shown()); }

private:
    Console& console_;
};

// An output file of the same name as the first spectrum file would cut it to nothing.
void refuse_output_over_input(const RunSettings& settings) {
    const std::string_view input = text::file_name_of(settings.input_name);
    for (const text::FixedName* output : {&settings.eng_name, &settings.txt_name, &settings.dat_name}) {
        if (text::file_name_of(*output) == input) {
            text::fail("the output file \"" + std::string(input) +
                       "\" would overwrite the spectrum file of the same name; choose another output name");
        }
    }
}

// What the dialogue's run owns besides its station's run: the console and the scan's
// source and buffers, reused file after file.
struct DialogueState {
    Console console;
    text::LineSource spectrum;
    input::ScanBuffers buffers;
};

int conduct(DialogueState& state, const RunLimits& limits) {
    RunSettings settings;
    ask_run_window(state.console, settings);
    output::derive_output_names(settings.eng_name, settings.txt_name, settings.dat_name);
    refuse_output_over_input(settings);

    DialogueQuestions questions(state.console);
    StationRun station(settings, SeriesName::fixed(settings.input_name),
                       {std::string(text::file_name_of(settings.eng_name)),
                        std::string(text::file_name_of(settings.txt_name)),
                        std::string(text::file_name_of(settings.dat_name))},
                       questions, limits);
    while (station.running()) {
        // The station is asked only once the first file's header is read, so the file is
        // scanned in its two halves.
        input::FileScan scan;
        if (text::open_file_source(state.spectrum, station.next_name().file(), input::spectrum_channel)) {
            scan = input::scan_file_header(state.spectrum, &station.carried_header());
        }
        if (station.take_header(scan)) {
            const input::StationRequest request = station.request();
            input::scan_file_records(state.spectrum, {&request, 1}, state.buffers, scan,
                                     limits.max_records_per_file);
        }
        text::close_source(state.spectrum);
        if (!station.running()) break;
        station.take_station(scan, scan.stations.front());
    }
    station.close();
    text::flush_sink(state.console.out);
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
