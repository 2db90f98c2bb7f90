#include "engine/series_engine.h"

#include <algorithm>
#include <exception>
#include <map>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "core/executor.h"
#include "core/quoted.h"
#include "engine/run_limits.h"
#include "engine/signals.h"
#include "engine/step_workers.h"
#include "input/file_scan.h"
#include "input/text_series.h"
#include "io/staged_file.h"
#include "output/file_identity.h"

namespace stationspec::engine {

class SeriesEngine::Machinery {
public:
    // Refuses, before any output is opened, an output that is the first spectrum file or
    // one of the guarded inputs, and under AnswerTiming::request two outputs that are one
    // file. An output that is a later time-step file is refused at the station's first match.
    Machinery(const SeriesPlan& plan, const std::vector<StationSpec>& stations, SeriesFront& front);
    Machinery(const Machinery&) = delete;
    Machinery& operator=(const Machinery&) = delete;
    ~Machinery();

    // Takes file after file until every station's run has ended or a stop came; then
    // closes the files of every station that did not fail.
    SeriesOutcome run();

    std::size_t station_count() const { return stations_.size(); }
    const StationRun& station(std::size_t k) const;
    // The failure station k ended with, when it failed.
    const std::optional<core::RunFailure>& failure(std::size_t k) const;
    // What station k took from the plan's step source.
    const SourceFigures& source_figures(std::size_t k) const;
    unsigned jobs() const { return jobs_; }
    // What the stop thread does when it ends the process itself (StopThread::set_last_words);
    // only where stops are held from the start (AnswerTiming::request).
    void set_last_words(std::function<void(int signal_number)> last_words);

private:
    struct Station;
    class Hooks;

    void hold_stops();
    // While it lives, a stop waits for the time step being written.
    std::shared_lock<std::shared_timed_mutex> writing();
    void start_workers();
    std::shared_ptr<input::StepSource> text_series();
    void take_source_step(const std::vector<Station*>& readers, const input::SourceStep& step);
    void take_whole_file(const std::vector<Station*>& readers, const input::SourceStep& step, bool first_step);
    void take_records_of_first_file(const std::vector<Station*>& readers, const input::FileScan& scan);
    bool refuse_output_as_time_step(const std::string& path, const std::vector<Station*>& readers);
    void take_file(const std::vector<Station*>& readers, const input::FileScan& scan);
    void end_with_failure(Station& station, const core::RunFailure& failure);

    // The stations' files while they are staged; first, so that it is let go last.
    io::StagedFiles staged_;
    // The later files every station's outputs are checked against at its first match.
    LaterInputs later_inputs_;
    // The stations' output folders as the run starts; retired after the first step.
    std::unique_ptr<output::ListedFolders> listed_;
    // Before the rest, so that it is let go after them: a failure puts the stations' files
    // in place before a stop held back can act. In force before any worker starts, so that
    // the workers inherit the mask and a stop reaches the run between files, or the stop
    // thread when the run waits elsewhere.
    std::optional<StopThread> stops_;
    SeriesPlan plan_;
    SeriesFront& front_;
    unsigned jobs_ = 1;
    std::vector<std::unique_ptr<Station>> stations_;
    // The run's threads, jobs_ of them with this one: for the scans ahead, the decoding
    // ahead and the stations' shares of a file. Before their users, so that it goes after
    // them; its threads never take a stop.
    std::unique_ptr<core::Executor> executor_;
    // The stations' shares of a file on the executor; made once stops are held.
    std::unique_ptr<StepWorkers> step_workers_;
    // Where the steps come from: the plan's source, or the series of text time-step files.
    // Last, so that a text series' scans ahead are waited for before the rest goes.
    std::shared_ptr<input::StepSource> source_;
};

// The front end's questions, with the engine listening for the outputs' opening.
class SeriesEngine::Machinery::Hooks final : public StationQuestions {
public:
    Hooks(Machinery& engine, StationQuestions& questions) : engine_(engine), questions_(questions) {}

    void ask_station(RunSettings& settings) override { questions_.ask_station(settings); }
    void ask_revised_azimuth(RunSettings& settings) override { questions_.ask_revised_azimuth(settings); }
    void no_station_match() override { questions_.no_station_match(); }
    void show_next_name(const SeriesName& name) override { questions_.show_next_name(name); }
    void outputs_opening() override {
        engine_.hold_stops();
        questions_.outputs_opening();
    }

private:
    Machinery& engine_;
    StationQuestions& questions_;
};

struct SeriesEngine::Machinery::Station final : input::StepReader {
    Station(Machinery& engine, std::size_t k, const StationSpec& spec, const SeriesPlan& plan)
        : index(k),
          hooks(engine, *spec.questions),
          run(settings_of(plan, spec), plan.first, outputs_of(engine, spec), hooks, plan.limits) {}

    static StationOutputs outputs_of(Machinery& engine, const StationSpec& spec) {
        StationOutputs outputs = spec.outputs;
        outputs.staged = &engine.staged_;
        outputs.later_inputs = &engine.later_inputs_;
        outputs.listed = engine.listed_.get();
        return outputs;
    }

    static RunSettings settings_of(const SeriesPlan& plan, const StationSpec& spec) {
        RunSettings settings = plan.window;
        settings.ni = spec.ni;
        settings.nj = spec.nj;
        return settings;
    }

    input::GridPoint request() const override { return run.request(); }
    const std::string& next_file() const override { return run.next_name().file(); }
    std::vector<std::string> names_ahead(std::size_t count) const override { return run.names_ahead(count); }
    const core::SpectrumFileHeader& carried_header() const override { return run.carried_header(); }

    std::size_t index;
    Hooks hooks;
    StationRun run;
    std::optional<core::RunFailure> failure;
    std::optional<core::RunFailure> failed_in_file;  // not yet told to the front
    std::exception_ptr unexpected;                   // a failure of no run's kind, thrown once told
    SourceFigures source_figures;
};

namespace {

// The later files a series is expected to read, as far as they can be told before the run:
// a list's files all, and for a named series the names the step gives from the first
// file's own stamp, up to the first that leads to no regular file (the series ends there)
// and the first beyond the window (it is still read). A step source's files are the
// front end's to check.
std::vector<output::GuardedInput> predicted_later_files(const SeriesPlan& plan) {
    std::vector<output::GuardedInput> found;
    if (plan.steps) return found;
    const bool list = plan.first.in_list();
    const std::optional<core::TimeStamp> stamp = list ? std::optional<core::TimeStamp>(0) : plan.first.own_stamp();
    if (!stamp || (!list && plan.window.step_hours <= 0)) return found;
    std::size_t left = std::size_t(std::max(plan.limits.max_files, 1));
    plan.first.walk_after(*stamp, plan.window.step_hours, plan.window.end_stamp, [&](const std::string& file) {
        std::optional<output::GuardedInput> input = output::guarded_input("later time-step file", file);
        if (input) {
            found.push_back(std::move(*input));
        } else if (!list) {
            return false;
        }
        return --left > 0;
    });
    return found;
}

// A labelled station one of whose files is also another's, or two of its own files one
// file, or one of them the first spectrum file: the request cannot run as it is, and the
// refusal names the stations as the request named them (a table's lines, the option).
void refuse_clashing_outputs(const std::string& first_path, const std::vector<StationSpec>& stations,
                             const output::ListedFolders* listed) {
    const auto refused = [](std::string message) {
        core::fail(core::FailureKind::refused_request, std::move(message));
    };
    output::FileKeys keys(listed);
    const std::optional<output::FileKey> input = keys.key(first_path);
    // Each output file, by the station that writes it and the name it gives it.
    std::map<output::FileKey, std::pair<std::size_t, const std::string*>> writers;
    for (std::size_t k = 0; k < stations.size(); ++k) {
        const StationSpec& station = stations[k];
        if (station.label.empty()) continue;
        const StationOutputs& files = station.outputs;
        std::vector<const std::string*> outputs = {&files.eng_path, &files.txt_path, &files.dat_path};
        if (!files.nc_path.empty()) outputs.push_back(&files.nc_path);
        for (const std::string* output : outputs) {
            const std::optional<output::FileKey> identity = keys.key(*output);
            if (!identity) continue;
            if (identity == input) {
                refused(station.label + ": the output file " + core::in_quotes(*output) +
                        " would overwrite the spectrum file " + core::in_quotes(first_path) +
                        "; choose another output name");
            }
            const auto [writer, added] = writers.emplace(*identity, std::pair{k, output});
            if (added) continue;
            if (writer->second.first == k) {
                refused(station.label + ": the output files " + core::in_quotes(*writer->second.second) + " and " +
                        core::in_quotes(*output) +
                        " are one file by two names, which would mix their lines; choose another output name");
            }
            refused(station.label + ": the output file " + core::in_quotes(*output) + " is also an output of " +
                    stations[writer->second.first].label + "; each station needs output files of its own");
        }
    }
}

// The refusals made before any file is opened for writing: an output that is the first
// spectrum file by another name, or an input read before the run; and, when the answers
// came with the request, two outputs, of one station or of two, that are one file (the
// stations open their files one after another as each meets its first record, so the
// second opening would cut what the first had written). The console's one station checks
// its three open files at its first match.
std::vector<std::string> output_paths(const SeriesPlan& plan, const std::vector<StationSpec>& stations) {
    std::vector<std::string> paths;
    paths.reserve(3 * stations.size());
    for (const StationSpec& station : stations) {
        paths.insert(paths.end(), {station.outputs.eng_path, station.outputs.txt_path, station.outputs.dat_path});
        if (!station.outputs.nc_path.empty()) paths.push_back(station.outputs.nc_path);
    }
    paths.insert(paths.end(), plan.other_outputs.begin(), plan.other_outputs.end());
    return paths;
}

void refuse_aliased_outputs(const SeriesPlan& plan, const std::vector<StationSpec>& stations,
                            const std::vector<std::string>& paths, const output::ListedFolders* listed) {
    if (plan.timing == AnswerTiming::request) refuse_clashing_outputs(plan.first.file(), stations, listed);
    if (auto refusal = output::output_over_first_file(plan.first.file(), paths, listed)) {
        core::fail(std::move(*refusal));
    }
    if (auto refusal = output::output_over_input(plan.guarded_inputs, paths, listed)) {
        core::fail(std::move(*refusal));
    }
    // The names staged beside the outputs are made and removed as the outputs are replaced.
    std::vector<output::GuardedInput> inputs = plan.guarded_inputs;
    if (auto first = output::guarded_input("first time-step file", plan.first.file())) inputs.push_back(*first);
    if (auto refusal = output::staging_over_input(inputs, paths, listed)) {
        core::fail(std::move(*refusal));
    }
    if (plan.timing == AnswerTiming::request) {
        if (auto refusal = output::paths_sharing_a_file(paths, listed)) {
            core::fail(std::move(*refusal));
        }
    }
    // The run's other outputs (a report) are put in place at its end, whatever its stations
    // read by then: none may be a later file the series is expected to read. The stations'
    // own outputs are checked at their first match, against the series their record gives.
    if (!plan.other_outputs.empty()) {
        const std::vector<output::GuardedInput> later = predicted_later_files(plan);
        if (auto refusal = output::output_over_input(later, plan.other_outputs)) {
            core::fail(std::move(*refusal));
        }
        if (auto refusal = output::staging_over_input(later, plan.other_outputs)) {
            core::fail(std::move(*refusal));
        }
    }
}

}  // namespace

SeriesEngine::Machinery::Machinery(const SeriesPlan& plan, const std::vector<StationSpec>& stations, SeriesFront& front)
    : plan_(plan), front_(front) {
    const std::vector<std::string> paths = output_paths(plan, stations);
    // The console's one station opens its files once its answers come, maybe much later.
    if (plan.timing == AnswerTiming::request) listed_ = std::make_unique<output::ListedFolders>(paths);
    refuse_aliased_outputs(plan, stations, paths, listed_.get());
    jobs_ = jobs_for_run(plan.requested_jobs);
    executor_ = std::make_unique<core::Executor>(jobs_, stop_signals());
    if (plan.timing == AnswerTiming::request) hold_stops();
    stations_.reserve(stations.size());
    for (std::size_t k = 0; k < stations.size(); ++k) {
        stations_.push_back(std::make_unique<Station>(*this, k, stations[k], plan_));
        if (stations[k].keeps_energy_shares) stations_.back()->run.keep_energy_shares();
    }
    source_ = plan.steps ? plan.steps : text_series();
    if (stops_) start_workers();
}

// The series of text time-step files the plan names, its stations' questions asked on the
// first file's header when the console answers them.
std::shared_ptr<input::StepSource> SeriesEngine::Machinery::text_series() {
    input::TextSeriesPlan series;
    series.first = plan_.first;
    series.step_hours = plan_.window.step_hours;
    series.end_stamp = plan_.window.end_stamp;
    series.jobs = jobs_;
    series.executor = executor_.get();
    series.kernel = plan_.kernel;
    series.gzip = plan_.gzip;
    series.max_records_per_file = plan_.limits.max_records_per_file;
    series.first_in_halves = plan_.timing == AnswerTiming::console;
    series.spare_descriptors = spare_descriptors(jobs_);
    const auto header_taken = [this](const input::FileScan& header, std::span<input::StepReader* const> readers) {
        std::vector<std::size_t> reading;
        for (std::size_t k = 0; k < readers.size(); ++k) {
            Station& station = static_cast<Station&>(*readers[k]);
            try {
                if (station.run.take_header(header)) reading.push_back(k);
            } catch (const core::RunFailure& failure) {
                end_with_failure(station, failure);
            }
        }
        return reading;
    };
    const auto refused = [this](const std::string& path, std::span<input::StepReader* const> readers) {
        std::vector<Station*> stations;
        for (input::StepReader* reader : readers) stations.push_back(static_cast<Station*>(reader));
        return refuse_output_as_time_step(path, stations);
    };
    return std::make_shared<input::TextSeries>(std::move(series), header_taken, refused);
}

SeriesEngine::Machinery::~Machinery() = default;

const StationRun& SeriesEngine::Machinery::station(std::size_t k) const { return stations_[k]->run; }

const std::optional<core::RunFailure>& SeriesEngine::Machinery::failure(std::size_t k) const {
    return stations_[k]->failure;
}

const SourceFigures& SeriesEngine::Machinery::source_figures(std::size_t k) const {
    return stations_[k]->source_figures;
}

void SeriesEngine::Machinery::set_last_words(std::function<void(int signal_number)> last_words) {
    if (stops_) stops_->set_last_words(std::move(last_words));
}

void SeriesEngine::Machinery::hold_stops() {
    if (!stops_) stops_.emplace(staged_);
}

std::shared_lock<std::shared_timed_mutex> SeriesEngine::Machinery::writing() {
    return stops_ ? stops_->writing() : std::shared_lock<std::shared_timed_mutex>();
}

void SeriesEngine::Machinery::start_workers() {
    if (!step_workers_) {
        step_workers_ =
            std::make_unique<StepWorkers>(*executor_, unsigned(std::min<std::size_t>(jobs_, stations_.size())));
    }
}

// Step after step of the source, each taken by the running stations it serves, until
// every station's run has ended, the source has no more steps, or a stop came.
SeriesOutcome SeriesEngine::Machinery::run() {
    SeriesOutcome outcome;
    // A file is read once a step of it is taken, also when the run ends inside it (at the
    // window's end, at a gap): the file whose steps are being taken, until it is told.
    std::optional<std::string> reading;
    for (bool first_step = true; !outcome.stop; first_step = false) {
        std::vector<Station*> readers;
        for (const auto& station : stations_) {
            if (station->run.running()) readers.push_back(station.get());
        }
        if (readers.empty()) break;
        // The console's first file is read before its outputs open; from then on stops are
        // held, before any worker starts, so that the workers inherit the mask.
        if (!first_step || plan_.timing == AnswerTiming::request) {
            hold_stops();
            start_workers();
        }
        const std::vector<input::StepReader*> asked(readers.begin(), readers.end());
        std::optional<input::SourceStep> step = source_->next_step_for(asked);
        if (!step) break;
        if (step->whole_file) {
            take_whole_file(readers, *step, first_step);
        } else {
            if (reading && *reading != step->path) front_.file_read(*reading, 0);
            reading = step->path;
            take_source_step(readers, *step);
            if (step->ends_file) {
                front_.file_read(step->path, 0);
                reading.reset();
            }
        }
        // The listing tells the folders as they were when the stations that start with the
        // series made their files; a station that starts later looks at its names.
        if (listed_) listed_->retire();
        // A stop signal that came during the step just taken ends the run now, when every
        // station's files hold whole time steps.
        if (stops_) outcome.stop = stops_->take_stop();
    }
    if (reading) front_.file_read(*reading, 0);
    const auto guard = writing();
    for (const auto& station : stations_) {
        if (station->run.end() != StationEnd::failed) station->run.close();
    }
    return outcome;
}

// A step of a source that reads steps of its files: every reader takes the one scan, and
// keeps the figures of the steps it wrote.
void SeriesEngine::Machinery::take_source_step(const std::vector<Station*>& readers, const input::SourceStep& step) {
    std::vector<int> written_before;
    for (const Station* station : readers) written_before.push_back(station->run.steps_written());
    take_file(readers, step.scan);
    for (std::size_t k = 0; k < readers.size(); ++k) {
        Station& station = *readers[k];
        if (station.run.steps_written() == written_before[k]) continue;
        if (k < step.kept_share.size()) station.source_figures.kept_share.push_back(step.kept_share[k]);
        if (k < step.fills.size()) station.source_figures.fills += step.fills[k];
    }
}

// A whole time-step file, each group of its readers taking its scan. Only the first
// file's absence is a fault: a later one ends the series.
void SeriesEngine::Machinery::take_whole_file(const std::vector<Station*>& readers, const input::SourceStep& step,
                                              bool first_step) {
    if (first_step && !step.headers_taken && !step.groups.empty()) {
        const input::FileOutcome outcome = step.groups.front().scan.outcome;
        if (outcome == input::FileOutcome::cannot_open || outcome == input::FileOutcome::unreadable) {
            core::fail(first_file_failure(step.path));
        }
    }
    for (const input::StepGroup& group : step.groups) {
        std::vector<Station*> served;
        served.reserve(group.readers.size());
        for (const std::size_t k : group.readers) served.push_back(readers[k]);
        if (step.headers_taken) {
            take_records_of_first_file(served, group.scan);
        } else {
            take_file(served, group.scan);
        }
    }
    // A name that leads to no file, or to one that cannot be read, is no file read.
    if (step.read) front_.file_read(step.path, step.text_bytes);
}

// A later time-step file that is one of the run's output files, of any station, has been
// cut to that station's lines. It ends the run of every station that would read it, as a
// failure in the file would; stations reading other files go on, since their inputs are
// whole.
bool SeriesEngine::Machinery::refuse_output_as_time_step(const std::string& path,
                                                         const std::vector<Station*>& readers) {
    // A name that leads to no regular file is no output; otherwise each station's three
    // outputs are looked up, on the workers when there are many stations.
    const std::optional<output::FileIdentity> file = output::identity_of(path);
    if (!file) return false;
    std::vector<std::optional<core::Failure>> refusals(stations_.size());
    const auto look_up = [&](std::size_t k) { refusals[k] = stations_[k]->run.output_named(path, *file); };
    if (step_workers_) {
        step_workers_->for_each(stations_.size(), look_up);
    } else {
        for (std::size_t k = 0; k < stations_.size(); ++k) look_up(k);
    }
    for (std::optional<core::Failure>& refusal : refusals) {
        if (!refusal) continue;
        const core::RunFailure failure(std::move(*refusal));
        for (Station* reader : readers) end_with_failure(*reader, failure);
        return true;
    }
    return false;
}

// The records of the console's first file, whose header the stations took as it was
// read, on this thread: no stop is held yet (the outputs open within, at the first match).
void SeriesEngine::Machinery::take_records_of_first_file(const std::vector<Station*>& readers,
                                                         const input::FileScan& scan) {
    for (std::size_t k = 0; k < readers.size(); ++k) {
        Station& station = *readers[k];
        try {
            station.run.take_station(scan, scan.stations[k]);
        } catch (const core::RunFailure& failure) {
            end_with_failure(station, failure);
            continue;
        }
        front_.station_took_file(station.index);
    }
}

// Each station takes its share of the scan, the stations at once on the step workers;
// then the front hears of each, station by station.
void SeriesEngine::Machinery::take_file(const std::vector<Station*>& readers, const input::FileScan& scan) {
    // A stop waits for the file, so that every station's files hold the same steps.
    const auto guard = writing();
    step_workers_->for_each(readers.size(), [&](std::size_t k) {
        Station& station = *readers[k];
        try {
            // Only a scan that read the header holds the stations' results.
            if (scan.outcome == input::FileOutcome::scanned && station.run.passed_by_stamp(scan, scan.stations[k])) {
                return;
            }
            if (station.run.take_header(scan)) station.run.take_station(scan, scan.stations[k]);
        } catch (const core::RunFailure& failure) {
            station.run.end_with_failure();
            station.failed_in_file = failure;
        } catch (...) {
            station.unexpected = std::current_exception();
        }
    });
    for (Station* station : readers) {
        front_.station_took_file(station->index);
        if (station->failed_in_file) {
            const core::RunFailure failure = std::move(*station->failed_in_file);
            station->failed_in_file.reset();
            end_with_failure(*station, failure);
        }
        if (station->unexpected) std::rethrow_exception(station->unexpected);
    }
}

void SeriesEngine::Machinery::end_with_failure(Station& station, const core::RunFailure& failure) {
    station.run.end_with_failure();
    station.failure = failure;
    front_.station_failed(station.index, failure);
}

SeriesEngine::SeriesEngine(const SeriesPlan& plan, const std::vector<StationSpec>& stations, SeriesFront& front)
    : machinery_(std::make_unique<Machinery>(plan, stations, front)) {}

SeriesEngine::~SeriesEngine() = default;

SeriesOutcome SeriesEngine::run() { return machinery_->run(); }

std::size_t SeriesEngine::station_count() const { return machinery_->station_count(); }

const StationRun& SeriesEngine::station(std::size_t k) const { return machinery_->station(k); }

const std::optional<core::RunFailure>& SeriesEngine::failure(std::size_t k) const { return machinery_->failure(k); }

const SourceFigures& SeriesEngine::source_figures(std::size_t k) const { return machinery_->source_figures(k); }

unsigned SeriesEngine::jobs() const { return machinery_->jobs(); }

void SeriesEngine::set_last_words(std::function<void(int signal_number)> last_words) {
    machinery_->set_last_words(std::move(last_words));
}

core::Failure first_file_failure(const std::string& path) {
    return {core::FailureKind::cannot_open, path, 0,
            "cannot open the first time-step file " + core::in_quotes(path) + ": " + output::open_failure_reason(path)};
}

}  // namespace stationspec::engine
