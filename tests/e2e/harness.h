#pragma once
// Runs the real program in a scratch folder with a scripted dialogue, and compares
// what it leaves behind byte for byte.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

struct RunResult {
    int exit_status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);

// A new empty folder under the system's temporary folder, named after the running test.
fs::path scratch_folder();

// The bundled examples of the source tree.
fs::path examples();
// The bundled example's time-step files, and those of its other files named, copied into
// folder, made with out/ ready for the outputs. Returns folder.
fs::path copy_example(const fs::path& folder, const std::vector<std::string>& also = {});

// The number of line feeds in text.
int count_lines(const std::string& text);

// Runs the program with the answers on standard input and folder as working directory.
// Standard output and error are captured outside folder.
// A prefix (such as a command that drops privileges) goes in front of the program.
RunResult run_program(const fs::path& folder, const std::string& answers, const std::string& prefix = "");
// As run_program, for the program at another path (a copy of the build's).
RunResult run_dialogue_at(const fs::path& program, const fs::path& folder, const std::string& answers);

// Runs the program with the arguments (each one word) in folder, nothing on standard
// input; a prefix as for run_program. The time on the end report's total line, which
// differs from run to run, reads "T" in out (see untimed), so that runs compare whole.
RunResult run_with(const fs::path& folder, const std::vector<std::string>& arguments, const std::string& prefix = "");
// As run_with, for the program at another path (a copy of the build's).
RunResult run_program_at(const fs::path& program, const fs::path& folder, const std::vector<std::string>& arguments,
                         const std::string& prefix = "");

// The output with the time of its last line, a total line "... MB in 0.05 s", put as "T".
std::string untimed(const std::string& out);

// Every regular file below folder, by its path relative to folder, with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder);

// Joins lines with CR LF after each (the line end of everything the program writes).
std::string crlf(std::initializer_list<std::string> lines);

// The program started in the background as run_program runs it (answers on standard
// input, folder as working directory, standard output and error captured outside it),
// by fork and exec, so that the test can shape the child before the program starts
// (in_child runs in the child just before the exec) and signal it while it runs.
class StartedProgram {
public:
    explicit StartedProgram(const fs::path& folder, const std::string& answers,
                            const std::function<void()>& in_child = {}, const std::vector<std::string>& arguments = {});
    ~StartedProgram();  // waits for a program still running
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end. exit_status is as run_program gives it; killed_by is the signal that
    // ended the program, or 0 when it exited.
    RunResult wait();
    int killed_by() const { return killed_by_; }

private:
    fs::path capture_;
    pid_t pid_ = -1;
    int killed_by_ = 0;
};

// A pipe to stand for a program's standard output (in_child puts it there) that takes the
// given number of bytes and then holds the program at its next write, until drained: a
// test holds a run at a chosen point of its console output, however slow the machine.
class OutputGate {
public:
    explicit OutputGate(std::size_t room);
    ~OutputGate();
    OutputGate(const OutputGate&) = delete;
    OutputGate& operator=(const OutputGate&) = delete;

    // To run in the child between fork and exec.
    std::function<void()> in_child() const;
    // Once the program is started: the pipe then ends when the program does.
    void close_writing_end();
    // Reads until the program's end, and gives what it wrote.
    std::string drain();

private:
    int ends_[2] = {-1, -1};
    std::size_t filler_ = 0;
};

}  // namespace e2e
