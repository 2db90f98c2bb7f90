#include "run/series_run.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/file_scan.h"
#include "input/read_ahead.h"
#include "input/time_stamp.h"
#include "output/file_identity.h"
#include "run/dialogue.h"
#include "run/progress.h"
#include "run/run_report.h"
#include "run/run_summary.h"
#include "run/signals.h"
#include "run/station_run.h"
#include "run/step_workers.h"
#include "text/failure.h"

namespace stationspec::run {

namespace {

// What a station's share of a file shows on the console, kept in its order while the
// stations' shares run at once, and shown station by station afterwards, so that the
// console reads as when the stations take the file one after another.
struct ConsoleEvent {
    std::optional<SeriesName> name;  // a next file name to show, else
    std::string failure;             // the message the station's run ended with
};

// A station's answers, given before the run as the dialogue would have taken them.
class ScriptedAnswers final : public StationQuestions {
public:
    ScriptedAnswers(const StationRequest& answers, std::vector<ConsoleEvent>& events)
        : answers_(answers), events_(events) {}

    void ask_station(RunSettings& settings) override {
        settings.target_i = answers_.ni;
        settings.target_j = answers_.nj;
        settings.station_depth = answers_.station_depth;
        settings.boundary_depth = boundary_depth_or_station(answers_.boundary_depth, answers_.station_depth);
    }
    void ask_revised_azimuth(RunSettings& settings) override {
        // 0 keeps the half plane of the hindcast file: no rotation.
        settings.revised_azimuth = answers_.azimuth == 0.0f ? settings.existing_azimuth : answers_.azimuth;
    }
    void no_station_match() override {}
    void show_next_name(const SeriesName& name) override { events_.push_back({name, {}}); }

private:
    const StationRequest& answers_;
    std::vector<ConsoleEvent>& events_;
};

struct Station {
    Station(const StationRequest& answers, const RunSettings& settings, const std::string& first_path,
            text::StagedFiles& staged)
        : request(answers),
          questions(answers, events),
          run(settings, SeriesName::path(first_path),
              {answers.eng_path, answers.txt_path, answers.dat_path, &staged}, questions, RunLimits{}) {}

    const StationRequest& request;
    std::vector<ConsoleEvent> events;  // not yet shown
    std::exception_ptr unexpected;     // a failure of no run's kind, thrown once shown
    ScriptedAnswers questions;
    StationRun run;
    std::string failure;
};

std::string station_label(const StationRequest& station) {
    return "station " + std::to_string(station.ni) + "," + std::to_string(station.nj) + " (" + station.eng_path +
           ")";
}

// How a station's run ended, for its summary line; a failure itself is told on standard error, once.
std::string end_text(const Station& station, bool interrupted) {
    const std::string& file = station.run.next_name().file();
    switch (station.run.end()) {
    case StationEnd::running: return interrupted ? "interrupted" : "still running";
    case StationEnd::window_end: return "end of window";
    case StationEnd::file_missing: return "file " + file + " missing";
    case StationEnd::series_end: return "file " + file + " ends the series";
    case StationEnd::station_absent: return "station not in file " + file;
    case StationEnd::no_station_match: return "No Station Match in file " + file;
    case StationEnd::file_limit: return "the run's number of files reached";
    case StationEnd::failed: return "failed (see standard error)";
    }
    return {};
}

// The stamp a time-step file's own name carries: the eight digits that the next-name rule
// writes, when they are all digits.
bool stamp_of_name(const std::string& path, input::TimeStamp& stamp) {
    const std::size_t slash = path.rfind('/');
    const std::size_t own = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.find('.', own);
    if (dot == std::string::npos) dot = path.size();
    if (dot < own + 10) return false;
    const char* first = path.data() + (dot - 10);
    const auto read = std::from_chars(first, first + 8, stamp);
    return read.ec == std::errc{} && read.ptr == first + 8;
}

// Every output path of the request, each station's three in turn.
std::vector<std::string> output_paths(const SeriesRequest& request) {
    std::vector<std::string> paths;
    paths.reserve(3 * request.stations.size());
    for (const StationRequest& station : request.stations) {
        paths.insert(paths.end(), {station.eng_path, station.txt_path, station.dat_path});
    }
    return paths;
}

// The refusals made before any file is opened for writing: an output that is the first
// spectrum file by another name, and two outputs, of one station or of two, that are one
// file (the stations open their files one after another as each meets its first record,
// so the second opening would cut what the first had written).
void refuse_aliased_outputs(const SeriesRequest& request) {
    std::vector<std::string> paths = output_paths(request);
    if (!request.report_path.empty()) paths.push_back(request.report_path);
    if (auto refusal = output::output_over_first_file(request.first_path, paths)) text::fail(*refusal);
    if (auto refusal = output::paths_sharing_a_file(paths)) text::fail(*refusal);
}

class SeriesRun {
public:
    explicit SeriesRun(const SeriesRequest& request)
        : request_(request),
          console_(request.console, stdout, stderr),
          jobs_(jobs_for_run(request.jobs)),
          step_workers_(unsigned(std::min<std::size_t>(jobs_, request.stations.size()))),
          read_ahead_(make_read_ahead(jobs_, input::records_per_file_bound)) {
        refuse_aliased_outputs(request);
        RunSettings settings;
        settings.start_stamp = request.start;
        settings.end_stamp = request.end;
        settings.step_hours = request.step_hours;
        for (const StationRequest& answers : request.stations) {
            settings.target_i = answers.ni;
            settings.target_j = answers.nj;
            stations_.push_back(std::make_unique<Station>(answers, settings, request.first_path, staged_));
            if (!request.report_path.empty()) stations_.back()->run.keep_energy_shares();
        }
        // A stop that the stop thread acts on itself still leaves the report of the run.
        if (!request.report_path.empty()) {
            stops_.set_last_words([this](int signal_number) {
                try {
                    report(128 + signal_number, signal_number, {});
                } catch (const text::RunFailure& failure) {
                    std::fprintf(stderr, "stationspec: %s\n", failure.what());
                }
            });
        }
    }

    ~SeriesRun() {
        // The stop thread outlives the stations: from here on it reports nothing.
        const std::lock_guard lock(report_mutex_);
        reports_closed_ = true;
    }
    SeriesRun(const SeriesRun&) = delete;
    SeriesRun& operator=(const SeriesRun&) = delete;

    // The stations' run, with the report written at its end, however it ends.
    int run() {
        if (request_.report_path.empty()) return run_stations();
        try {
            const int status = run_stations();
            report(status, std::nullopt, {});
            return status;
        } catch (const Interrupted& stop) {
            report(stop.exit_status(), stop.signal_number(), {});
            throw;
        } catch (const text::RunFailure& failure) {
            report(1, std::nullopt, failure.what());
            throw;
        }
    }

private:
    // On the run's thread at its end, or on the stop thread when that ends the process.
    void report(int status, std::optional<int> stopped_by, std::optional<std::string> failure) const {
        const std::lock_guard lock(report_mutex_);
        if (reports_closed_) return;
        RunAccount account;
        account.arguments = request_.arguments;
        account.first_path = request_.first_path;
        account.start = request_.start;
        account.end = request_.end;
        account.step_hours = request_.step_hours;
        account.files_read = files_read_;
        for (const auto& station : stations_) {
            std::optional<std::string> message;
            if (station->run.end() == StationEnd::failed) message = station->failure;
            if (!stopped_by && !message) message = station->run.why_nothing_written();
            const bool failed = station->run.end() == StationEnd::failed;
            account.stations.push_back(reported_station(
                station->run, failed ? "failed" : end_text(*station, stopped_by.has_value()), std::move(message)));
        }
        if (stopped_by) account.stopped_by = *stopped_by == SIGINT ? "SIGINT" : "SIGTERM";
        account.failure = std::move(failure);
        account.exit_status = status;
        account.started = started_;
        account.ended = std::chrono::system_clock::now();
        account.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - steady_start_).count();
        write_report(request_.report_path, account);
    }

    int run_stations() {
        std::optional<int> stop;
        for (bool first_file = true; !stop; first_file = false) {
            const auto next = std::find_if(stations_.begin(), stations_.end(),
                                           [](const auto& station) { return station->run.running(); });
            if (next == stations_.end()) break;
            pass_over((*next)->run.next_name().file(), first_file);
            // A SIGINT or SIGTERM that came during the pass just made ends the run now, when
            // every station's files hold whole time steps.
            stop = stops_.take_stop();
        }
        console_.finish();
        const auto writing = stops_.writing();
        bool failed = false;
        std::vector<std::string> nothing_written;
        std::vector<StationEnding> endings;
        for (const auto& station : stations_) {
            bool station_failed = station->run.end() == StationEnd::failed;
            if (!station_failed) {
                station->run.close();
                // A station that converts nothing is no success for a script, however
                // orderly its end.
                if (!stop) {
                    if (const std::optional<std::string> why = station->run.why_nothing_written()) {
                        station_failed = true;
                        nothing_written.push_back(station_label(station->request) + ": " + *why);
                    }
                }
            }
            failed = failed || station_failed;
            endings.push_back({station->request.eng_path, long(station->run.steps_written()),
                               end_text(*station, stop.has_value()), station_failed});
        }
        if (console_.plan().end_report) {
            for (const std::string& line : end_report(endings, console_.counts(), console_.plan().every_station)) {
                console_.report_line(line);
            }
        }
        for (const std::string& message : nothing_written) console_.failure(message);
        // A stopped run says so first and last, and a quiet one shows only failures; the
        // report keeps the figures either way.
        for (const auto& station : stations_) {
            if (stop || !console_.plan().end_report) break;
            for (const std::string& warning : depth_transform_warnings(station->run)) {
                console_.failure(station_label(station->request) + ": warning: " + warning);
            }
        }
        if (stop) throw Interrupted(*stop);
        return failed ? 1 : 0;
    }

    // The files after path that the step names, as many as the workers can take ahead: as
    // the stations' runs form them once they have met a record, else from the stamp in
    // the first file's name.
    std::vector<std::string> names_after(const std::string& path, const Station& reader, bool first_file) const {
        const std::size_t count = 2 * std::size_t(read_ahead_->jobs());
        if (read_ahead_->jobs() <= 1) return {};
        if (!first_file) return reader.run.names_ahead(count);
        std::vector<std::string> names;
        input::TimeStamp stamp = 0;
        if (!stamp_of_name(path, stamp)) return names;
        std::string name = path;
        while (names.size() < count) {
            stamp = input::advance_stamp(input::split_stamp(stamp), request_.step_hours);
            if (stamp > request_.end || !next_series_path(name, stamp)) break;
            names.push_back(name);
        }
        return names;
    }

    // A later time-step file that is one of the run's output files, of any station, has
    // been cut to that station's lines. It ends the run of every station that would read
    // it, as a failure in the file would; stations reading other files go on, since
    // their inputs are whole.
    bool refuse_output_as_time_step(const std::string& path, std::span<Station* const> readers) {
        for (const auto& station : stations_) {
            const std::optional<std::string> refusal = station->run.output_named(path);
            if (!refusal) continue;
            for (Station* reader : readers) {
                end_with_failure(*reader, *refusal);
                show_events(*reader);
            }
            return true;
        }
        return false;
    }

    // One scan of the file serves every running station that reads it next, and the
    // workers scan the files expected after it. A header whose counts are null takes them
    // from each station's carried header, so stations whose series diverged to different
    // counts are then served by one scan each.
    void pass_over(const std::string& path, bool first_file) {
        std::vector<Station*> waiting;
        for (const auto& station : stations_) {
            if (station->run.running() && station->run.next_name().file() == path) waiting.push_back(station.get());
        }
        if (!first_file && refuse_output_as_time_step(path, waiting)) return;
        std::vector<input::StationRequest> requests;
        for (const Station* station : waiting) requests.push_back(station->run.request());
        const input::FileScan scan =
            read_ahead_->scan(path, requests, names_after(path, *waiting.front(), first_file),
                              first_file ? text::FileKinds::any : text::FileKinds::regular_only);
        if (!request_.report_path.empty() && scan.outcome != input::FileOutcome::cannot_open &&
            scan.outcome != input::FileOutcome::unreadable) {
            std::error_code error;
            const std::uintmax_t bytes = std::filesystem::file_size(path, error);
            const std::lock_guard lock(report_mutex_);
            files_read_.push_back({path, error ? 0 : bytes});
        }
        if (first_file && (scan.outcome == input::FileOutcome::cannot_open ||
                           scan.outcome == input::FileOutcome::unreadable)) {
            text::fail(first_file_failure(path));
        }
        if (scan.outcome != input::FileOutcome::needs_carried_header) take_file(waiting, scan);
        std::uint64_t text_bytes = scan.text_bytes;
        while (scan.outcome == input::FileOutcome::needs_carried_header && !waiting.empty()) {
            const input::SpectrumFileHeader& carried = waiting.front()->run.carried_header();
            const int nf = carried.nf;
            const int nd = carried.nd;
            const auto others = std::stable_partition(waiting.begin(), waiting.end(), [&](const Station* station) {
                return station->run.carried_header().nf == nf && station->run.carried_header().nd == nd;
            });
            const std::vector<Station*> served(waiting.begin(), others);
            waiting.erase(waiting.begin(), others);

            std::vector<input::StationRequest> served_requests;
            for (const Station* station : served) served_requests.push_back(station->run.request());
            const input::FileScan with_header =
                read_ahead_->scan_with_header(path, served_requests, served.front()->run.carried_header());
            take_file(served, with_header);
            text_bytes += with_header.text_bytes;
        }
        // A name that leads to no file, or to one that cannot be read, is no file read.
        if (scan.outcome != input::FileOutcome::cannot_open && scan.outcome != input::FileOutcome::unreadable) {
            console_.file_read(text_bytes);
        }
    }

    // Each station takes its share of the scan, the stations at once on the step workers;
    // then what each showed reaches the console, station by station.
    void take_file(std::span<Station* const> readers, const input::FileScan& scan) {
        // A stop waits for the pass, so that every station's files hold the same steps.
        const auto writing = stops_.writing();
        step_workers_.for_each(readers.size(), [&](std::size_t k) {
            Station& station = *readers[k];
            try {
                if (station.run.take_header(scan)) station.run.take_station(scan, scan.stations[k]);
            } catch (const text::RunFailure& failure) {
                end_with_failure(station, failure.what());
            } catch (...) {
                station.unexpected = std::current_exception();
            }
        });
        for (Station* station : readers) {
            show_events(*station);
            if (station->unexpected) std::rethrow_exception(station->unexpected);
        }
    }

    static void end_with_failure(Station& station, const std::string& message) {
        station.run.end_with_failure();
        station.failure = message;
        station.events.push_back({std::nullopt, message});
    }

    void show_events(Station& station) {
        for (const ConsoleEvent& event : station.events) {
            if (event.name) {
                console_.next_name(event.name->file());
            } else {
                console_.failure(station_label(station.request) + ": " + event.failure);
            }
        }
        station.events.clear();
    }

    // The stations' files while they are staged; first, so that it is let go last.
    text::StagedFiles staged_;
    // In force before the workers below start, so that they inherit the mask and a stop
    // reaches the run between passes, or the stop thread when the run waits elsewhere.
    StopThread stops_{staged_};
    const SeriesRequest& request_;
    RunConsole console_;
    std::vector<std::unique_ptr<Station>> stations_;
    // For the report: when the run began, and the files it read.
    std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point steady_start_ = std::chrono::steady_clock::now();
    std::vector<ReportedFile> files_read_;
    // One report at a time, and the files read not added to while one is made.
    mutable std::mutex report_mutex_;
    bool reports_closed_ = false;
    // Threads for the scans ahead, and for the stations' shares of a file.
    unsigned jobs_ = 1;
    // After the held stops, whose mask its threads inherit.
    StepWorkers step_workers_;
    // Last, so that the workers are joined before the rest goes.
    std::unique_ptr<input::ReadAhead> read_ahead_;
};

}  // namespace

int run_series(const SeriesRequest& request) { return SeriesRun(request).run(); }

}  // namespace stationspec::run
