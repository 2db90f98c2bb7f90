#pragma once
// One station's run over the series of time-step files, fed with the files' scans: the
// dialogue's run for its one station, and each station of a scripted run.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/calendar.h"
#include "core/failure.h"
#include "engine/settings.h"
#include "engine/step_output.h"
#include "input/file_scan.h"
#include "input/series_name.h"
#include "input/spectrum_file.h"
#include "output/file_identity.h"
#include "output/output_files.h"
#include "spectral/bins.h"
#include "spectral/rotation.h"
#include "spectral/wave_parameters.h"

namespace stationspec::engine {

// The name of the time-step file a run reads next: a path, a name the dialogue spelled,
// or the next of a list of files.
using input::SeriesName;

// Whoever gives a station's run its answers and hears its news: the console in the
// dialogue, the request in a scripted run.
class StationQuestions {
public:
    virtual ~StationQuestions() = default;
    // The station and its two depths, once the first file's header is read.
    virtual void ask_station(RunSettings& settings) = 0;
    // At the first match: the revised azimuth, settings holding the existing one.
    virtual void ask_revised_azimuth(RunSettings& settings) = 0;
    virtual void no_station_match() = 0;
    virtual void show_next_name(const SeriesName& name) = 0;
    // Just before the station's output files are opened: from here on a stop must wait
    // for whole time steps.
    virtual void outputs_opening() {}
};

// How a station's run ended.
enum class StationEnd {
    running,
    window_end,        // the first record beyond the window
    file_missing,      // the next file does not open
    series_end,        // the next file ends in its first header line
    station_absent,    // a later file without the station's record
    no_station_match,  // the first file without the station's record within the bound
    file_limit,        // the run's number of files
    list_end,          // the last of a list of files taken
    gap,               // a file of a list whose record comes after the stamp the step expects
    failed,
};

// The later time-step files a series will read, as far as they exist, walked once for all
// the stations that meet their first match at the same record of the same file (a table's
// stations mostly do) and looked up by any of them at once.
class LaterInputs {
public:
    using Files = std::shared_ptr<const std::vector<output::GuardedInput>>;
    // The files after name, from the matched stamp on, step by step: up to the window's
    // end (the first file beyond it is still read) or files more, and for a named series
    // to the first name that leads to no regular file; a list's files all.
    Files after(const SeriesName& name, core::TimeStamp matched, int files, const RunSettings& settings);

private:
    std::mutex mutex_;
    std::map<std::tuple<std::string, core::TimeStamp, int>, Files> walked_;
};

struct StationOutputs {
    std::string eng_path;
    std::string txt_path;
    std::string dat_path;
    // The NetCDF output beside them, made by nc_maker; none where either is empty.
    std::string nc_path = {};
    const StepOutputMaker* nc_maker = nullptr;
    // Learns of the files while they are staged, for a stop taken on another thread.
    io::StagedFiles* staged = nullptr;
    // Shares the walk over the later files between stations; a run of its own without.
    LaterInputs* later_inputs = nullptr;
    // The output folders as the run started, sparing the looks at names not there.
    const output::ListedFolders* listed = nullptr;
};

// A file of a list passed over: its station record came before the stamp the step
// expected, between two steps (the step thins the series) or at or before a step already
// taken (a stamp repeated, or the list out of order).
struct PassedOverFile {
    std::string path;
    core::TimeStamp stamp = 0;
    bool already_taken = false;

    friend bool operator==(const PassedOverFile&, const PassedOverFile&) = default;
};

// The passed-over files named on the console; a run report names every one.
inline constexpr std::size_t passed_over_named = 5;

// What a station's run measured of the time steps it wrote: the stamps, and how much of
// each step's energy the rotation and the depth transform kept (the energy after, as a
// share of the energy before, both summed over the frequency bins' widths). The shares of
// every step are kept only for a run report; the counts behind the warnings always.
struct StepFigures {
    core::TimeStamp first_written = 0;
    core::TimeStamp last_written = 0;
    // The same steps as full dates: the first record's year in the run's century, each
    // later one's nearest the date the step expected.
    core::CalendarHour first_date;
    core::CalendarHour last_date;
    bool keeps_shares = false;
    std::vector<float> rotation_kept;
    std::vector<float> depth_kept;
    int gaps_kept = 0;  // records of a list written beyond the stamp the step expected
    std::int64_t passed_over = 0;
    std::int64_t passed_over_taken = 0;  // of them, at or before a step already taken
    // The first passed_over_named of them, or with the shares kept every one.
    std::vector<PassedOverFile> passed_over_files;
    int depth_steps = 0;       // steps the depth transform changed
    int depth_below_half = 0;  // of them, those it kept less than half of the energy of
    float depth_least = std::numeric_limits<float>::infinity();  // the least share it kept
    int rotation_steps = 0;                                      // steps with energy that the rotation turned
    int rotation_below = 0;  // of them, those it kept less than rotation_warning_share of the energy of
    float rotation_least = std::numeric_limits<float>::infinity();
    int empty_steps = 0;  // steps written without energy once rotated and transformed (Hs 0)
};

// Below this share of a step's energy kept by the rotation a run warns.
inline constexpr float rotation_warning_share = 0.8f;

class StationRun {
public:
    // settings: the window and the step; the station comes from questions on the first file.
    StationRun(const RunSettings& settings, SeriesName first, StationOutputs outputs, StationQuestions& questions,
               const RunLimits& limits);
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;

    bool running() const { return end_ == StationEnd::running; }
    StationEnd end() const { return end_; }
    // The file the run reads next, and its name when it ended at a file.
    const SeriesName& next_name() const { return name_; }
    const core::SpectrumFileHeader& carried_header() const { return header_; }
    input::GridPoint request() const { return {settings_.ni, settings_.nj}; }
    int steps_written() const { return steps_written_; }
    // Why a run that ended in order wrote no time step, for the message that makes such a
    // run a failure; nothing while it runs, when it failed, or once it wrote a step.
    std::optional<std::string> why_nothing_written() const;
    const StationOutputs& outputs() const { return output_paths_; }
    // The answers and what was set up from them (the rotation, the depth exponent).
    const RunSettings& settings() const { return settings_; }
    const StepFigures& figures() const { return figures_; }
    // Every step's energy shares are kept, for a run report.
    void keep_energy_shares() { figures_.keeps_shares = true; }
    // The names of the files the run expects to read after next_name(), as it will form
    // them from the stamps, at most count of them; none before the first match.
    std::vector<std::string> names_ahead(std::size_t count) const;
    // The refusal of a time-step file, of that identity, that is one of this run's open output files.
    std::optional<core::Failure> output_named(const std::string& path, const output::FileIdentity& file) const;
    // After a gap: the stamp the step expected and the one the file held.
    core::TimeStamp gap_expected() const { return gap_expected_; }
    core::TimeStamp gap_found() const { return last_record_stamp_; }
    // The century the first record's two-digit year was taken in; 0 before the first match.
    std::int32_t century() const { return century_; }
    // A named series that ended at a name its stamp could not be written into: the step
    // carried the year past 99, and "********" names no file.
    bool names_ran_past_99() const;

    // A file of a list, weighed by its station record's stamp before anything of it is
    // taken: true when the run is done with the file, because the record comes before the
    // stamp the step expects (the file is passed over, leaving no trace, as a named series
    // never names it) or after it (a gap, which fails the run or ends it, as the gap rule
    // says, unless gaps are kept). A failure is thrown as core::RunFailure.
    bool passed_by_stamp(const input::FileScan& scan, const input::StationScan& station);

    // The next file's header as its scan found it: false when the run ends here. On the
    // first file, the station is asked. A failure is thrown as core::RunFailure.
    bool take_header(const input::FileScan& scan);
    // The file's result for this run's station, after take_header gave true: the record in
    // or out of the window, or the run's end. A failure is thrown as core::RunFailure.
    void take_station(const input::FileScan& scan, const input::StationScan& station);

    // Marks the run as failed after a failure was thrown; its files keep what was written
    // to them and are let go with the run.
    void end_with_failure();
    // Closes the output files of a run that ended in order.
    void close();

private:
    // A stamp's place on the series' time line, the stamp standing for date: its order where
    // the series gives one, its date's hour when stamps compare as full dates, else itself.
    std::int64_t place(core::TimeStamp stamp, const core::CalendarHour& date) const;
    // A record's stamp as a full date: the first in the run's century, each later one
    // nearest the date the step expects.
    core::CalendarHour date_of(core::TimeStamp stamp) const;
    // The places of the window's start and end, once the first record's century is known.
    void place_window();
    void first_match();
    std::optional<core::Failure> output_over_later_file();
    spectral::WaveParameters process_record();
    void end_here(StationEnd end);
    [[noreturn]] void fail(core::Failure failure);
    [[noreturn]] void fail(core::FailureKind kind, std::string message);

    RunSettings settings_;
    SeriesName name_;
    StationOutputs output_paths_;
    StationQuestions& questions_;
    RunLimits limits_;
    int files_left_ = 0;
    StationEnd end_ = StationEnd::running;
    int matches_handled_ = 0;
    int steps_written_ = 0;
    // The stamp of the last station record met, before the step advanced it.
    core::TimeStamp last_record_stamp_ = 0;
    // The last record met before the window's start, if any was.
    std::optional<core::TimeStamp> record_before_window_;
    core::TimeStamp gap_expected_ = 0;
    // The full dates of the last record met and of the stamp the step expects next.
    core::CalendarHour record_date_;
    core::CalendarHour expected_date_;
    std::int32_t century_ = 0;
    std::int64_t start_place_ = 0;
    std::int64_t end_place_ = 0;
    bool first_header_taken_ = false;
    core::SpectrumFileHeader header_;
    core::RecordHeader record_;
    // What the station carries between files: the cells a later file may leave unassigned,
    // as large as the largest grid met so far (zero where no file has written). At least
    // the 35 bin columns, which the depth transform always takes, whatever the grid.
    core::EnergyMatrix matrix_{0, spectral::direction_bin_count, {}};
    spectral::DirectionBins direction_bins_;
    spectral::FrequencyBins frequency_bins_;
    output::OutputFileSet outputs_;
    std::unique_ptr<StepOutput> nc_output_;
    bool outputs_open_ = false;
    StepFigures figures_;
};

}  // namespace stationspec::engine
