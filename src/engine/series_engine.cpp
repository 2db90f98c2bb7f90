#include "engine/series_engine.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/quoted.h"
#include "io/line_source.h"
#include "output/file_identity.h"
#include "spectral/bins.h"

namespace stationspec::run {

// The front end's questions, with the engine listening for the outputs' opening.
class SeriesEngine::Hooks final : public StationQuestions {
public:
    Hooks(SeriesEngine& engine, StationQuestions& questions) : engine_(engine), questions_(questions) {}

    void ask_station(RunSettings& settings) override { questions_.ask_station(settings); }
    void ask_revised_azimuth(RunSettings& settings) override { questions_.ask_revised_azimuth(settings); }
    void no_station_match() override { questions_.no_station_match(); }
    void show_next_name(const SeriesName& name) override { questions_.show_next_name(name); }
    void outputs_opening() override {
        engine_.hold_stops();
        questions_.outputs_opening();
    }

private:
    SeriesEngine& engine_;
    StationQuestions& questions_;
};

struct SeriesEngine::Station {
    Station(SeriesEngine& engine, std::size_t k, const StationSpec& spec, const SeriesPlan& plan)
        : index(k),
          hooks(engine, *spec.questions),
          run(settings_of(plan, spec), plan.first, outputs_of(engine, spec), hooks, plan.limits) {}

    static StationOutputs outputs_of(SeriesEngine& engine, const StationSpec& spec) {
        StationOutputs outputs = spec.outputs;
        outputs.staged = &engine.staged_;
        outputs.later_inputs = &engine.later_inputs_;
        return outputs;
    }

    static RunSettings settings_of(const SeriesPlan& plan, const StationSpec& spec) {
        RunSettings settings = plan.window;
        settings.ni = spec.ni;
        settings.nj = spec.nj;
        return settings;
    }

    std::size_t index;
    Hooks hooks;
    StationRun run;
    std::optional<core::RunFailure> failure;
    std::optional<core::RunFailure> failed_in_file;  // not yet told to the front
    std::exception_ptr unexpected;                   // a failure of no run's kind, thrown once told
    SourceFigures source_figures;
};

namespace {

// The refusals made before any file is opened for writing: an output that is the first
// spectrum file by another name, or an input read before the run; and, when the answers
// came with the request, two outputs, of one station or of two, that are one file (the
// stations open their files one after another as each meets its first record, so the
// second opening would cut what the first had written). The console's one station checks
// its three open files at its first match.
void refuse_aliased_outputs(const SeriesPlan& plan, const std::vector<StationSpec>& stations) {
    std::vector<std::string> paths;
    paths.reserve(3 * stations.size());
    for (const StationSpec& station : stations) {
        paths.insert(paths.end(), {station.outputs.eng_path, station.outputs.txt_path, station.outputs.dat_path});
    }
    paths.insert(paths.end(), plan.other_outputs.begin(), plan.other_outputs.end());
    if (auto refusal = output::output_over_first_file(plan.first.file(), paths)) {
        core::fail(core::FailureKind::refused_alias, std::move(*refusal));
    }
    if (auto refusal = output::output_over_input(plan.guarded_inputs, paths)) {
        core::fail(core::FailureKind::refused_alias, std::move(*refusal));
    }
    // The names staged beside the outputs are made and removed as the outputs are replaced.
    std::vector<output::GuardedInput> inputs = plan.guarded_inputs;
    if (auto first = output::guarded_input("first time-step file", plan.first.file())) inputs.push_back(*first);
    if (auto refusal = output::staging_over_input(inputs, paths)) {
        core::fail(core::FailureKind::refused_alias, std::move(*refusal));
    }
    if (plan.timing == AnswerTiming::request) {
        if (auto refusal = output::paths_sharing_a_file(paths)) {
            core::fail(core::FailureKind::refused_alias, std::move(*refusal));
        }
    }
}

}  // namespace

SeriesEngine::SeriesEngine(const SeriesPlan& plan, const std::vector<StationSpec>& stations, SeriesFront& front)
    : plan_(plan), front_(front) {
    refuse_aliased_outputs(plan, stations);
    jobs_ = jobs_for_run(plan.requested_jobs);
    if (plan.timing == AnswerTiming::request) hold_stops();
    stations_.reserve(stations.size());
    for (std::size_t k = 0; k < stations.size(); ++k) {
        stations_.push_back(std::make_unique<Station>(*this, k, stations[k], plan_));
        if (stations[k].keeps_energy_shares) stations_.back()->run.keep_energy_shares();
    }
    if (stops_) start_workers();
}

SeriesEngine::~SeriesEngine() = default;

const StationRun& SeriesEngine::station(std::size_t k) const { return stations_[k]->run; }

const std::optional<core::RunFailure>& SeriesEngine::failure(std::size_t k) const { return stations_[k]->failure; }

const SourceFigures& SeriesEngine::source_figures(std::size_t k) const { return stations_[k]->source_figures; }

void SeriesEngine::set_last_words(std::function<void(int signal_number)> last_words) {
    if (stops_) stops_->set_last_words(std::move(last_words));
}

void SeriesEngine::hold_stops() {
    if (!stops_) stops_.emplace(staged_);
}

std::shared_lock<std::shared_timed_mutex> SeriesEngine::writing() {
    return stops_ ? stops_->writing() : std::shared_lock<std::shared_timed_mutex>();
}

void SeriesEngine::start_workers() {
    if (!step_workers_) {
        step_workers_ = std::make_unique<StepWorkers>(unsigned(std::min<std::size_t>(jobs_, stations_.size())));
    }
    // A step source is read on this thread: nothing to scan ahead.
    if (!read_ahead_ && !plan_.steps) {
        // The stations' grid: the one they carry once they have read a file, else the
        // first file's header, read ahead of the run.
        std::int64_t cells = 0;
        for (const auto& station : stations_) {
            const core::SpectrumFileHeader& carried = station->run.carried_header();
            cells = std::max(cells, std::int64_t(carried.nf) * carried.nd);
        }
        if (cells == 0) cells = grid_cells_of(plan_.first.file());
        read_ahead_ =
            make_read_ahead(jobs_, plan_.limits.max_records_per_file, scans_in_flight(stations_.size(), cells, jobs_));
    }
}

SeriesOutcome SeriesEngine::run() {
    if (plan_.steps) return run_source();
    SeriesOutcome outcome;
    for (bool first_file = true; !outcome.stop; first_file = false) {
        const auto next = std::find_if(stations_.begin(), stations_.end(),
                                       [](const auto& station) { return station->run.running(); });
        if (next == stations_.end()) break;
        // A copy: the stations' names move on as they take the file.
        const std::string path = (*next)->run.next_name().file();
        pass_over(path, first_file);
        // A stop signal that came during the file just taken ends the run now, when
        // every station's files hold whole time steps.
        if (stops_) outcome.stop = stops_->take_stop();
    }
    const auto guard = writing();
    for (const auto& station : stations_) {
        if (station->run.end() != StationEnd::failed) station->run.close();
    }
    return outcome;
}

// Step after step of the source, each taken by every running station, until every
// station's run has ended, the source has no more steps, or a stop came.
SeriesOutcome SeriesEngine::run_source() {
    SeriesOutcome outcome;
    hold_stops();
    start_workers();
    // A file is read once a step of it is taken, also when the run ends inside it (at the
    // window's end, at a gap): the file whose steps are being taken, until it is told.
    std::optional<std::string> reading;
    while (!outcome.stop) {
        std::vector<Station*> readers;
        std::vector<input::GridPoint> requests;
        for (const auto& station : stations_) {
            if (!station->run.running()) continue;
            readers.push_back(station.get());
            requests.push_back(station->run.request());
        }
        if (readers.empty()) break;
        std::optional<input::SourceStep> step = plan_.steps->next_step(requests);
        if (!step) break;
        if (reading && *reading != step->path) front_.file_read(*reading, 0);
        reading = step->path;
        std::vector<int> written_before;
        for (const Station* station : readers) written_before.push_back(station->run.steps_written());
        take_file(readers, step->scan);
        for (std::size_t k = 0; k < readers.size(); ++k) {
            Station& station = *readers[k];
            if (station.run.steps_written() == written_before[k]) continue;
            if (k < step->kept_share.size()) station.source_figures.kept_share.push_back(step->kept_share[k]);
            if (k < step->fills.size()) station.source_figures.fills += step->fills[k];
        }
        if (step->ends_file) {
            front_.file_read(step->path, 0);
            reading.reset();
        }
        if (stops_) outcome.stop = stops_->take_stop();
    }
    if (reading) front_.file_read(*reading, 0);
    const auto guard = writing();
    for (const auto& station : stations_) {
        if (station->run.end() != StationEnd::failed) station->run.close();
    }
    return outcome;
}

// The files after path that the step names, as many as the workers can take ahead: as
// the stations' runs form them once they have met a record, else from the stamp in the
// first file's name.
std::vector<std::string> SeriesEngine::names_after(const Station& reader, bool first_file) const {
    const std::size_t count = 2 * std::size_t(read_ahead_->jobs());
    if (read_ahead_->jobs() <= 1) return {};
    if (!first_file) return reader.run.names_ahead(count);
    const RunSettings& window = plan_.window;
    if (plan_.first.in_list()) return plan_.first.names_after(0, window.step_hours, window.end_stamp, count);
    const std::optional<core::TimeStamp> stamp = plan_.first.own_stamp();
    if (!stamp) return {};
    return plan_.first.names_after(*stamp, window.step_hours, window.end_stamp, count);
}

// A later time-step file that is one of the run's output files, of any station, has been
// cut to that station's lines. It ends the run of every station that would read it, as a
// failure in the file would; stations reading other files go on, since their inputs are
// whole.
bool SeriesEngine::refuse_output_as_time_step(const std::string& path, const std::vector<Station*>& readers) {
    // A name that leads to no regular file is no output; otherwise each station's three
    // outputs are looked up, on the workers when there are many stations.
    if (!output::identity_of(path)) return false;
    std::vector<std::optional<std::string>> refusals(stations_.size());
    const auto look_up = [&](std::size_t k) { refusals[k] = stations_[k]->run.output_named(path); };
    if (step_workers_) {
        step_workers_->for_each(stations_.size(), look_up);
    } else {
        for (std::size_t k = 0; k < stations_.size(); ++k) look_up(k);
    }
    for (std::optional<std::string>& refusal : refusals) {
        if (!refusal) continue;
        const core::RunFailure failure({core::FailureKind::refused_alias, path, 0, std::move(*refusal)});
        for (Station* reader : readers) end_with_failure(*reader, failure);
        return true;
    }
    return false;
}

// One scan of the file serves every running station that reads it next, and the workers
// scan the files expected after it. A header whose counts are null takes them from each
// station's carried header, so stations whose series diverged to different counts are
// then served by one scan each.
void SeriesEngine::pass_over(const std::string& path, bool first_file) {
    std::vector<Station*> waiting;
    for (const auto& station : stations_) {
        if (station->run.running() && station->run.next_name().file() == path) waiting.push_back(station.get());
    }
    if (!first_file && refuse_output_as_time_step(path, waiting)) return;
    if (first_file && plan_.timing == AnswerTiming::console) {
        scan_first_file_in_halves(path, waiting);
        return;
    }
    // Stops are held by now (a station's outputs open at its first match, within the
    // first file), so the workers inherit the mask.
    hold_stops();
    start_workers();
    std::vector<input::GridPoint> requests;
    requests.reserve(waiting.size());
    for (const Station* station : waiting) requests.push_back(station->run.request());
    // The first file, named by the user, may be a pipe; later files are read only when regular.
    const input::FileScan scan = read_ahead_->scan(path, requests, names_after(*waiting.front(), first_file),
                                                   first_file ? text::FileKinds::any : text::FileKinds::regular_only);
    // Only the first file's absence is a fault: a later one ends the series.
    if (first_file &&
        (scan.outcome == input::FileOutcome::cannot_open || scan.outcome == input::FileOutcome::unreadable)) {
        core::fail(first_file_failure(path));
    }
    if (scan.outcome != input::FileOutcome::needs_carried_header) take_file(waiting, scan);
    std::uint64_t text_bytes = scan.text_bytes;
    while (scan.outcome == input::FileOutcome::needs_carried_header && !waiting.empty()) {
        const core::SpectrumFileHeader& carried = waiting.front()->run.carried_header();
        const int nf = carried.nf;
        const int nd = carried.nd;
        const auto others = std::stable_partition(waiting.begin(), waiting.end(), [&](const Station* station) {
            return station->run.carried_header().nf == nf && station->run.carried_header().nd == nd;
        });
        const std::vector<Station*> served(waiting.begin(), others);
        waiting.erase(waiting.begin(), others);

        std::vector<input::GridPoint> served_requests;
        for (const Station* station : served) served_requests.push_back(station->run.request());
        const input::FileScan with_header =
            read_ahead_->scan_with_header(path, served_requests, served.front()->run.carried_header());
        take_file(served, with_header);
        text_bytes += with_header.text_bytes;
    }
    // A name that leads to no file, or to one that cannot be read, is no file read.
    if (scan.outcome != input::FileOutcome::cannot_open && scan.outcome != input::FileOutcome::unreadable) {
        front_.file_read(path, text_bytes);
    }
}

// The console learns the station only from the first file's header, so that file is read
// on this thread: its header, the questions, then its records.
void SeriesEngine::scan_first_file_in_halves(const std::string& path, const std::vector<Station*>& readers) {
    text::LineSource source;
    if (!text::open_file_source(source, path, input::spectrum_channel)) core::fail(first_file_failure(path));
    input::FileScan scan = input::scan_file_header(source, &readers.front()->run.carried_header());
    std::vector<Station*> reading;
    for (Station* station : readers) {
        try {
            if (station->run.take_header(scan)) reading.push_back(station);
        } catch (const core::RunFailure& failure) {
            end_with_failure(*station, failure);
        }
    }
    if (!reading.empty()) {
        std::vector<input::GridPoint> requests;
        for (const Station* station : reading) requests.push_back(station->run.request());
        input::ScanBuffers buffers;
        input::scan_file_records(source, requests, buffers, scan, plan_.limits.max_records_per_file);
    }
    const std::uint64_t text_bytes = source.text_read();
    text::close_source(source);
    for (std::size_t k = 0; k < reading.size(); ++k) {
        Station& station = *reading[k];
        try {
            // No stop is held yet: the outputs open within, at the first match.
            station.run.take_station(scan, scan.stations[k]);
        } catch (const core::RunFailure& failure) {
            end_with_failure(station, failure);
            continue;
        }
        front_.station_took_file(station.index);
    }
    front_.file_read(path, text_bytes);
}

// Each station takes its share of the scan, the stations at once on the step workers;
// then the front hears of each, station by station.
void SeriesEngine::take_file(const std::vector<Station*>& readers, const input::FileScan& scan) {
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

void SeriesEngine::end_with_failure(Station& station, const core::RunFailure& failure) {
    station.run.end_with_failure();
    station.failure = failure;
    front_.station_failed(station.index, failure);
}

namespace {

// The descriptors this process may still open, when a tight limit makes them worth
// counting; nothing under a limit of thousands, which no run's jobs come near.
std::optional<std::uint64_t> free_descriptors() {
    constexpr rlim_t worth_counting = 4096;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > worth_counting) {
        return std::nullopt;
    }
    std::uint64_t open = 0;
    for (int descriptor = 0; rlim_t(descriptor) < limit.rlim_cur; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1) ++open;
    }
    return std::uint64_t(limit.rlim_cur) - std::min<std::uint64_t>(open, limit.rlim_cur);
}

}  // namespace

unsigned jobs_within_descriptors(unsigned jobs, std::uint64_t free_descriptors) {
    if (free_descriptors <= descriptors_kept_for_the_run) return 1;
    const std::uint64_t served = (free_descriptors - descriptors_kept_for_the_run) / 2;
    return unsigned(std::clamp<std::uint64_t>(served, 1, std::max(jobs, 1u)));
}

unsigned jobs_for_run(unsigned requested) {
    unsigned jobs = input::default_jobs(requested);
    if (const std::optional<std::uint64_t> free = free_descriptors()) {
        // The output files kept open between steps take theirs from the same limit.
        const std::uint64_t kept = text::StagedFiles::kept_open_bound();
        jobs = jobs_within_descriptors(jobs, *free - std::min(*free, kept));
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
    // A quarter of a GiB of address space for each file scanned at once.
    constexpr rlim_t per_job = rlim_t(256) << 20;
    return std::clamp(unsigned(std::min<rlim_t>(limit.rlim_cur / per_job, jobs)), 1u, jobs);
}

std::unique_ptr<input::ReadAhead> make_read_ahead(unsigned jobs, std::int64_t bound, std::size_t in_flight) {
    try {
        return std::make_unique<input::ReadAhead>(input::ReadAheadSettings{jobs, in_flight, bound});
    } catch (const std::system_error&) {
        return std::make_unique<input::ReadAhead>(input::ReadAheadSettings{1, in_flight, bound});
    }
}

std::size_t scans_in_flight(std::size_t stations, std::int64_t cells, unsigned jobs) {
    const std::size_t per_scan =
        stations * (std::size_t(std::max<std::int64_t>(cells, 1)) * sizeof(float) + sizeof(input::StationScan));
    return std::clamp<std::size_t>(scan_memory_budget / std::max<std::size_t>(per_scan, 1), 1,
                                   2 * std::size_t(std::max(jobs, 1u)));
}

std::int64_t grid_cells_of(const std::string& path) {
    constexpr std::int64_t usual = std::int64_t(core::usual_frequency_count) * spectral::direction_bin_count;
    // A FIFO or a device would lose what this look takes from it.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return usual;
    text::LineSource source;
    if (!text::open_file_source(source, path, input::spectrum_channel)) return usual;
    const input::FileScan scan = input::scan_file_header(source, nullptr);
    if (scan.outcome != input::FileOutcome::scanned) return usual;
    return std::max<std::int64_t>(std::int64_t(scan.header.nf) * scan.header.nd, 1);
}

core::Failure first_file_failure(const std::string& path) {
    return {core::FailureKind::cannot_open, path, 0,
            "cannot open the first time-step file " + core::in_quotes(path) + ": " + output::open_failure_reason(path)};
}

}  // namespace stationspec::run
