#pragma once
// The one series engine: every station's run over the series of time-step files, from
// the dialogue's one station to a table of thousands. One scan of a file serves every
// station that reads it next; workers scan the files the stations will read next, and
// take the stations' shares of a file at once.
//
// Who answers a station's questions is the front end's affair. The console answers when
// the first header arrives and at the first match; the command line and the table have
// answered before the run. The engine holds the stops, checks every alias of an output,
// reports a missing first file and settles how each station's run ended.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/failure.h"
#include "engine/settings.h"
#include "engine/signals.h"
#include "engine/station_run.h"
#include "engine/step_workers.h"
#include "input/file_scan.h"
#include "input/step_source.h"
#include "io/staged_file.h"
#include "output/file_identity.h"

namespace stationspec::engine {

// When a station's answers are known.
enum class AnswerTiming {
    // The console answers the station questions once the first header is read: the first
    // file is scanned in its two halves, on this thread, and stops are held only from the
    // moment the outputs are opened (until then a stop ends the program at once).
    console,
    // The request answered before the run: the first file is scanned ahead like the rest,
    // stops are held from the start, and outputs are checked against one another up front.
    request,
};

// What a station took from a step source, for the run report.
struct SourceFigures {
    std::vector<double> kept_share;  // of each step written
    std::int64_t fills = 0;          // over the steps written
};

struct SeriesPlan {
    SeriesName first = SeriesName::path("");
    RunSettings window;  // the window and the step
    unsigned requested_jobs = 0;
    RunLimits limits;
    AnswerTiming timing = AnswerTiming::request;
    // Files the run writes besides the stations' outputs (a run report), checked with them.
    std::vector<std::string> other_outputs;
    // Inputs read before the run (a stations table, an answers file) that no output may be.
    std::vector<output::GuardedInput> guarded_inputs;
    // The steps come from this source rather than from time-step files (AnswerTiming::request
    // only); first names the source's steps then.
    std::shared_ptr<input::StepSource> steps;
};

struct StationSpec {
    StationQuestions* questions = nullptr;
    StationOutputs outputs;
    // The grid point, when known before the run (AnswerTiming::request).
    std::int32_t ni = 0;
    std::int32_t nj = 0;
    // Every step's energy shares kept, for a run report.
    bool keeps_energy_shares = false;
};

// What the front end hears of the stations while the run goes on, always on the thread
// that runs the engine, in the stations' order within a file.
class SeriesFront {
public:
    virtual ~SeriesFront() = default;
    // Station k has taken its share of a file: a point to show what its questions heard.
    virtual void station_took_file(std::size_t /*k*/) {}
    // Station k's run ended with this failure; its files keep the whole steps written.
    // A front that throws it ends the whole run.
    virtual void station_failed(std::size_t k, const core::RunFailure& failure) = 0;
    // A file was read (one that did not open, or could not be read, is none), with the
    // bytes of text its scans read.
    virtual void file_read(const std::string& /*path*/, std::uint64_t /*text_bytes*/) {}
};

// How the series run ended: by a stop (its signal), or in order.
struct SeriesOutcome {
    std::optional<int> stop;
};

class SeriesEngine {
public:
    // Refuses, before any output is opened, an output that is the first spectrum file or
    // one of the guarded inputs, and under AnswerTiming::request two outputs that are one
    // file. An output that is a later time-step file is refused at the station's first match.
    SeriesEngine(const SeriesPlan& plan, const std::vector<StationSpec>& stations, SeriesFront& front);
    SeriesEngine(const SeriesEngine&) = delete;
    SeriesEngine& operator=(const SeriesEngine&) = delete;
    ~SeriesEngine();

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
    // Before the rest, so that it is let go after them: a failure puts the stations' files
    // in place before a stop held back can act. In force before any worker starts, so that
    // the workers inherit the mask and a stop reaches the run between files, or the stop
    // thread when the run waits elsewhere.
    std::optional<StopThread> stops_;
    SeriesPlan plan_;
    SeriesFront& front_;
    unsigned jobs_ = 1;
    std::vector<std::unique_ptr<Station>> stations_;
    // Threads for the stations' shares of a file; made once stops are held.
    std::unique_ptr<StepWorkers> step_workers_;
    // Where the steps come from: the plan's source, or the series of text time-step files.
    // Last, so that the workers of a text series' scans ahead are joined before the rest goes.
    std::shared_ptr<input::StepSource> source_;
};

// The files a run scans at once: those requested (0: one per core the process may run on,
// at most input::jobs_worth_having), but no more workers than fit an
// address-space limit (ulimit -v) with room to spare. Each worker thread reserves its own
// stack and allocation arena, some tens of MiB of address space, which such a limit is
// often too tight for; a worker that cannot allocate could not even report it.
// No more workers, either, than the descriptors left can serve (see jobs_within_descriptors).
unsigned jobs_for_run(unsigned requested);

// The descriptors the run's own thread keeps for itself: the file it reads, the output it
// writes, a run report, and some to spare.
inline constexpr std::uint64_t descriptors_kept_for_the_run = 6;

// The jobs that free descriptors can serve. Each job holds up to two at once: a file
// scanned ahead and an output written for a station's share of a step; an open that fails
// (a predicted name that does not exist) takes one for a moment too, so workers that could
// reach the limit would make the run's own open of its next file or output fail at random.
// With too few for more, one job: every file read and written on the run's own thread.
unsigned jobs_within_descriptors(unsigned jobs, std::uint64_t free_descriptors);

// The message of a run whose first time-step file cannot be opened: the file and the
// reason, as the system gives it.
core::Failure first_file_failure(const std::string& path);

}  // namespace stationspec::engine
