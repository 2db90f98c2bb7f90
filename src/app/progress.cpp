/*
 * Keeps a run's console output in order across two streams: plain lines on one, the progress line
 * and failures on the other. plan_console settles once what is shown, and RunConsole then acts on
 * that plan. The shared state is drawn_width_, the width of the progress line now standing, 0 for
 * none; whatever prints another line clears the progress line first. During the run it is drawn
 * again afterwards, while finish ends the drawing before the end report.
 */
#include "app/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/dialogue.h"
#include "core/failure.h"

namespace stationspec::app {

namespace {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

ConsolePlan plan_console(const ConsoleOptions& options, bool err_is_terminal) {
    const bool quiet = options.verbosity == Verbosity::quiet;
    const bool verbose = options.verbosity == Verbosity::verbose;
    ConsolePlan plan;
    switch (options.progress) {
        case ProgressMode::always:
            plan.progress_line = true;
            break;
        case ProgressMode::never:
            plan.progress_line = false;
            break;
        case ProgressMode::automatic:
            // Only the automatic mode heeds the terminal and quiet; "always" draws the line even
            // in a quiet run or into a file.
            plan.progress_line = err_is_terminal && !quiet;
            break;
    }
    plan.next_names = verbose;
    plan.end_report = !quiet;
    plan.every_station = verbose;
    return plan;
}

std::string progress_text(const ReadCounts& counts) {
    const double megabytes = double(counts.text_bytes) / 1e6;
    // Megabytes are millions of bytes: 12500000 bytes in 0.5 seconds give "12.5 MB, 25.0 MB/s".
    // With no time passed the rate is 0.0 rather than a division by zero.
    const double rate = counts.seconds > 0.0 ? megabytes / counts.seconds : 0.0;
    return "files " + std::to_string(counts.files) + ", " + fixed(megabytes, 1) + " MB, " + fixed(rate, 1) + " MB/s";
}

RunConsole::RunConsole(const ConsoleOptions& options, std::FILE* out, std::FILE* err)
    : RunConsole(plan_console(options, is_terminal(err)), out, err) {}

// The rate's clock starts here and is a steady one, so setting the system time does not disturb
// it.
RunConsole::RunConsole(const ConsolePlan& plan, std::FILE* out, std::FILE* err)
    : plan_(plan), out_(out), err_(err), start_(std::chrono::steady_clock::now()) {}

RunConsole::~RunConsole() { clear_progress(); }

ReadCounts RunConsole::counts() const {
    return {files_, text_bytes_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count()};
}

void RunConsole::next_name(const std::string& name) {
    // The name is entered in the set only when names are shown, because the test stops at the
    // first condition.
    if (!plan_.next_names || !names_shown_.insert(name).second) return;
    const bool was_drawn = drawn_width_ > 0;
    clear_progress();
    write_out(name + "\n");
    if (was_drawn) draw_progress();
}

void RunConsole::file_read(std::uint64_t text_bytes) {
    ++files_;
    text_bytes_ += text_bytes;
    if (plan_.progress_line) draw_progress();
}

void RunConsole::failure(std::string_view message) {
    const bool was_drawn = drawn_width_ > 0;
    clear_progress();
    // Lines still buffered for standard output go out first, so that they come before the failure
    // where both streams reach the same place.
    std::fflush(out_);
    std::fprintf(err_, "stationspec: %.*s\n", int(message.size()), message.data());
    std::fflush(err_);
    if (was_drawn) draw_progress();
}

void RunConsole::report_line(std::string_view line) {
    clear_progress();
    std::string text(line);
    text.push_back('\n');
    write_out(text);
}

void RunConsole::finish() {
    clear_progress();
    // Later file_read calls still count but no longer draw, and with drawn_width_ at 0 nothing
    // else brings the line back.
    plan_.progress_line = false;
}

// Blanks over the line drawn, so that the line is gone also where the stream is a file or a
// terminal that knows no control sequences.
void RunConsole::clear_progress() {
    if (drawn_width_ == 0) return;
    const std::string blanks(drawn_width_, ' ');
    drawn_width_ = 0;
    std::fprintf(err_, "\r%s\r", blanks.c_str());
    std::fflush(err_);
}

void RunConsole::draw_progress() {
    std::string text = progress_text(counts());
    // Blanks after the text cover the rest of a longer line drawn before.
    const std::size_t width = text.size();
    // A text of 28 characters over a line of 30 gets 2 blanks, and the width stays 30 so that
    // clear_progress covers them all.
    if (drawn_width_ > width) text.append(drawn_width_ - width, ' ');
    std::fprintf(err_, "\r%s", text.c_str());
    std::fflush(err_);
    drawn_width_ = std::max(width, drawn_width_);
}

void RunConsole::write_out(std::string_view text) {
    // Flushed at each write, so that a full disk or a closed pipe shows here and not at exit. EIO
    // stands in when errno was left at 0.
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
        const int error = errno != 0 ? errno : EIO;
        core::fail(core::FailureKind::write_error, std::string("write failed: ") + std::strerror(error) + ", channel " +
                                                       std::to_string(console_output_channel) + ", standard output");
    }
}

}  // namespace stationspec::app
