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
#include <string>
#include <vector>

#include "core/failure.h"
#include "engine/settings.h"
#include "engine/station_run.h"
#include "input/step_source.h"
#include "io/decompress.h"
#include "output/file_identity.h"
#include "scan/row_check.h"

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
    // The check of the rows the scans pass over (the same results whichever kernel).
    scan::RowCheckKernel kernel = scan::chosen_row_check();
    // The gzip decoder of the compressed files read (the same text whichever).
    io::GzipInflate gzip = io::GzipInflate::fastest;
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
    // How the request named the station ("the stations table s.txt, line 4", "--output"),
    // for the refusals of outputs that clash; a station without one is named by its files.
    std::string label = {};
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
    // Labelled stations whose outputs are the first file or one another's are refused first,
    // by their labels, with FailureKind::refused_request: the request itself cannot run.
    SeriesEngine(const SeriesPlan& plan, const std::vector<StationSpec>& stations, SeriesFront& front);
    SeriesEngine(const SeriesEngine&) = delete;
    SeriesEngine& operator=(const SeriesEngine&) = delete;
    ~SeriesEngine();

    // Takes file after file until every station's run has ended or a stop came; then
    // closes the files of every station that did not fail.
    SeriesOutcome run();

    std::size_t station_count() const;
    const StationRun& station(std::size_t k) const;
    // The failure station k ended with, when it failed.
    const std::optional<core::RunFailure>& failure(std::size_t k) const;
    // What station k took from the plan's step source.
    const SourceFigures& source_figures(std::size_t k) const;
    unsigned jobs() const;
    // What the stop thread does when it ends the process itself (StopThread::set_last_words);
    // only where stops are held from the start (AnswerTiming::request).
    void set_last_words(std::function<void(int signal_number)> last_words);

private:
    // The stations' runs, the staged files, the stops, the workers and the step source.
    class Machinery;
    std::unique_ptr<Machinery> machinery_;
};

// The message of a run whose first time-step file cannot be opened: the file and the
// reason, as the system gives it.
core::Failure first_file_failure(const std::string& path);

}  // namespace stationspec::engine
