#include "app/driver.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogue.h"
#include "app/dialogue_names.h"
#include "core/failure.h"
#include "engine/series_engine.h"
#include "engine/signals.h"
#include "engine/station_run.h"
#include "output/file_identity.h"
#include "output/output_files.h"

namespace stationspec::app {

namespace {

// The console gives the station's answers as the run comes to need them, and shows its
// news at once: the dialogue is the engine's one station, on this thread.
class DialogueQuestions final : public engine::StationQuestions, public engine::SeriesFront {
public:
    explicit DialogueQuestions(Console& console) : console_(console) {}

    void ask_station(engine::RunSettings& settings) override { app::ask_station(console_, settings); }
    void ask_revised_azimuth(engine::RunSettings& settings) override { app::ask_revised_azimuth(console_, settings); }
    void no_station_match() override {
        show_no_station_match(console_);
        io::flush_sink(console_.out);
    }
    void show_next_name(const input::SeriesName& name) override { app::show_next_name(console_, shown_name(name)); }

    // The dialogue's one station failing ends the run with its failure.
    void station_failed(std::size_t, const core::RunFailure& failure) override { throw failure; }

private:
    Console& console_;
};

int conduct(Console& console, const engine::RunLimits& limits, unsigned jobs, scan::RowCheckKernel kernel,
            io::GzipInflate gzip) {
    engine::RunSettings settings;
    DialogueNames names;
    ask_run_window(console, settings, names);
    derive_output_names(names.eng, names.txt, names.dat);

    DialogueQuestions questions(console);
    engine::SeriesPlan plan;
    plan.first = series_name_of_field(names.input);
    plan.window = settings;
    plan.limits = limits;
    plan.requested_jobs = jobs;
    plan.kernel = kernel;
    plan.gzip = gzip;
    plan.timing = engine::AnswerTiming::console;
    // Answers redirected from a file: an output of the same name would replace it.
    if (std::optional<output::GuardedInput> answers = output::answers_on_standard_input()) {
        plan.guarded_inputs.push_back(std::move(*answers));
    }
    const std::vector<engine::StationSpec> station = {
        {&questions, {path_of_field(names.eng), path_of_field(names.txt), path_of_field(names.dat)}}};
    engine::SeriesEngine engine(plan, station, questions);
    const engine::SeriesOutcome outcome = engine.run();
    io::flush_sink(console.out);
    if (outcome.stop) throw engine::Interrupted(*outcome.stop);
    // A run that converts nothing is no success for a script, however orderly its end.
    if (const std::optional<std::string> why = engine.station(0).why_nothing_written()) {
        core::fail(core::FailureKind::nothing_written, *why);
    }
    return 0;
}

}  // namespace

int run_conversion(std::FILE* console_in, std::FILE* console_out, const engine::RunLimits& limits, unsigned jobs,
                   scan::RowCheckKernel kernel, io::GzipInflate gzip) {
    // A failure leaves through here: the run's files then hand over what was written to
    // them and are let go before the failure is reported.
    auto console = std::make_unique<Console>();
    open_console(*console, console_in, console_out);
    return conduct(*console, limits, jobs, kernel, gzip);
}

}  // namespace stationspec::app
