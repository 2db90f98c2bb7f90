#pragma once
// The console of a run from the command line: the next file names and the end report on
// standard output, in plain lines; the progress line and failures on standard error.
//
// The progress line is kept in place with a carriage return. Before any other line reaches
// a terminal it is taken off, and drawn again after, so that it never shares the screen
// with other lines. The next names are shown only when asked for (-v): on a terminal they
// would push the progress line along a line per file, and in a file or pipe they would
// bury the end report a script reads.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

namespace stationspec::app {

enum class Verbosity { quiet, normal, verbose };
enum class ProgressMode { automatic, always, never };

struct ConsoleOptions {
    Verbosity verbosity = Verbosity::normal;
    ProgressMode progress = ProgressMode::automatic;

    friend bool operator==(const ConsoleOptions&, const ConsoleOptions&) = default;
};

// What the console shows, from the options and from which streams are terminals.
struct ConsolePlan {
    bool progress_line = false;
    bool next_names = false;
    bool end_report = true;
    bool every_station = false;  // each station's line, however many there are

    friend bool operator==(const ConsolePlan&, const ConsolePlan&) = default;
};

// Standard output holds the same wherever it goes: a script reads what a user sees.
ConsolePlan plan_console(const ConsoleOptions& options, bool err_is_terminal);

// Files read, megabytes of text read (after decompression) and the time since the start.
struct ReadCounts {
    int files = 0;
    std::uint64_t text_bytes = 0;
    double seconds = 0.0;
};

// "files 3, 12.5 MB, 41.0 MB/s": the progress line's text.
std::string progress_text(const ReadCounts& counts);

class RunConsole {
public:
    // Asks the streams whether they are terminals.
    RunConsole(const ConsoleOptions& options, std::FILE* out, std::FILE* err);
    RunConsole(const ConsolePlan& plan, std::FILE* out, std::FILE* err);
    // Takes the progress line off, also when a failure ends the run.
    ~RunConsole();
    RunConsole(const RunConsole&) = delete;
    RunConsole& operator=(const RunConsole&) = delete;

    const ConsolePlan& plan() const { return plan_; }

    // A next file name, once however many stations go on to it.
    void next_name(const std::string& name);
    // One file read: counted, and the progress line drawn anew.
    void file_read(std::uint64_t text_bytes);
    // A failure message on standard error, with the progress line out of the way.
    void failure(std::string_view message);
    // A line of the end report on standard output.
    void report_line(std::string_view line);
    // Takes the progress line off for good; the end report follows.
    void finish();

    ReadCounts counts() const;

private:
    void clear_progress();
    void draw_progress();
    void write_out(std::string_view text);

    ConsolePlan plan_;
    std::FILE* out_;
    std::FILE* err_;
    std::chrono::steady_clock::time_point start_;
    int files_ = 0;
    std::uint64_t text_bytes_ = 0;
    std::size_t drawn_width_ = 0;  // of the progress line standing on standard error, 0 when none
    std::set<std::string> names_shown_;
};

}  // namespace stationspec::app
