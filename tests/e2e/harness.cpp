/*
 * Runs the program in a test's folder and hands back its exit status, standard output and standard
 * error, with helpers that prepare and compare the files around it. The blocking runs build a
 * shell command and meet in run_in, while StartedProgram forks and execs directly so that a test
 * can act while the program runs. Both keep answers and captured streams in a sibling folder named
 * after the test folder, so a snapshot of the test folder never sees them. OutputGate plugs into
 * StartedProgram through the in_child hook, replacing standard output with a nearly full pipe.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/scratch.h"

namespace e2e {

// Binary mode keeps CR LF as written. A file that cannot be opened gives an empty string, the same
// as an empty file, so a test of absence has to check existence itself.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Must be called inside a running test, whose name it uses. Each call empties the folder, so a
// second call in one test discards what the first one held.
fs::path scratch_folder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        // Parameterized tests have slashes in their names, which would otherwise make nested
        // folders.
        if (c == '/') c = '_';
    }
    static const test_support::ProcessScratch scratch("stationspec-e2e-");
    fs::path folder = scratch.root() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

fs::path examples() { return STATIONSPEC_EXAMPLES; }

fs::path copy_example(const fs::path& folder, const std::vector<std::string>& also) {
    fs::create_directories(folder / "out");
    for (const auto& entry : fs::directory_iterator(examples())) {
        if (entry.path().extension() == ".spc" ||
            std::find(also.begin(), also.end(), entry.path().filename().string()) != also.end()) {
            // copy_file throws when the target exists, so the folder must not already hold these
            // files.
            fs::copy_file(entry.path(), folder / entry.path().filename());
        }
    }
    return folder;
}

int count_lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

namespace {

// Runs command in folder with standard input from input, standard output and error
// captured beside the folder, and gives the status as a shell reports it.
RunResult run_in(const fs::path& folder, const fs::path& capture, const std::string& command, const fs::path& input) {
    // The command goes in unquoted so that a prefix can be several words; callers quote the
    // program and its arguments themselves.
    const std::string line = "cd '" + folder.string() + "' && " + command + " < '" + input.string() + "' > '" +
                             (capture / "stdout").string() + "' 2> '" + (capture / "stderr").string() + "'";
    const int status = std::system(line.c_str());
    RunResult result;
    // A signal gives 128 plus its number, whether the shell reports it as its own exit status or
    // dies of it: SIGTERM, 15, gives 143.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(capture / "stdout");
    result.err = read_file(capture / "stderr");
    return result;
}

fs::path capture_folder(const fs::path& folder) {
    const fs::path capture = folder.parent_path() / (folder.filename().string() + ".capture");
    fs::create_directories(capture);
    return capture;
}

}  // namespace

RunResult run_program(const fs::path& folder, const std::string& answers, const std::string& prefix) {
    const fs::path capture = capture_folder(folder);
    write_file(capture / "answers", answers);
    return run_in(folder, capture, prefix + " '" + STATIONSPEC_BINARY + "'", capture / "answers");
}

RunResult run_dialogue_at(const fs::path& program, const fs::path& folder, const std::string& answers) {
    const fs::path capture = capture_folder(folder);
    write_file(capture / "answers", answers);
    return run_in(folder, capture, "'" + program.string() + "'", capture / "answers");
}

// Keys are relative paths with forward slashes, in sorted order, so two equal maps mean the same
// files with the same bytes. Empty directories leave no entry.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    }
    return files;
}

std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

RunResult run_with(const fs::path& folder, const std::vector<std::string>& arguments, const std::string& prefix) {
    return run_program_at(STATIONSPEC_BINARY, folder, arguments, prefix);
}

RunResult run_program_at(const fs::path& program, const fs::path& folder, const std::vector<std::string>& arguments,
                         const std::string& prefix) {
    std::string command = prefix + " '" + program.string() + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    RunResult result = run_in(folder, capture_folder(folder), command, "/dev/null");
    // The elapsed time differs from run to run; masking it lets tests compare the whole output
    // exactly.
    result.out = untimed(result.out);
    return result;
}

std::string untimed(const std::string& out) {
    static const std::regex total_time(" MB in [0-9]+\\.[0-9]+ s\n$");
    return std::regex_replace(out, total_time, " MB in T s\n");
}

StartedProgram::StartedProgram(const fs::path& folder, const std::string& answers,
                               const std::function<void()>& in_child, const std::vector<std::string>& arguments)
    : capture_(folder.parent_path() / (folder.filename().string() + ".capture")) {
    fs::create_directories(capture_);
    write_file(capture_ / "answers", answers);
    const std::string in = (capture_ / "answers").string();
    const std::string out = (capture_ / "stdout").string();
    const std::string err = (capture_ / "stderr").string();
    const std::string directory = folder.string();
    // The argument vector is made before the fork: the child only calls what is safe there.
    std::vector<char*> argv = {const_cast<char*>(STATIONSPEC_BINARY)};
    // These pointers borrow from the caller's strings, which outlive the exec because the
    // constructor has not returned.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    // The child: only calls that are safe between fork and exec, then the program, which
    // starts with every signal at its default action and none blocked.
    auto redirect = [](const std::string& path, int flags, int target) {
        const int descriptor = ::open(path.c_str(), flags, 0644);
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // exit would run and flush a second time.
        if (descriptor < 0 || ::dup2(descriptor, target) < 0) ::_exit(126);
        ::close(descriptor);
    };
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    redirect(in, O_RDONLY, STDIN_FILENO);
    redirect(out, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    redirect(err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
    // Ignored signals stay ignored across exec, as does the signal mask, so settings inherited
    // from the test runner would change how the program dies.
    for (int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Runs after the redirections so that it can override them. With an OutputGate the captured
    // stdout file therefore stays empty and the text comes from drain.
    if (in_child) in_child();
    ::execv(STATIONSPEC_BINARY, argv.data());
    ::_exit(127);
}

StartedProgram::~StartedProgram() {
    // Reaps a child the test did not wait for, blocking until it ends.
    if (pid_ > 0) wait();
}

RunResult StartedProgram::wait() {
    RunResult result;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
        killed_by_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Marks the child as reaped, so neither a later call nor the destructor waits on a process
    // number that may have been reused.
    pid_ = -1;
    result.out = read_file(capture_ / "stdout");
    result.err = read_file(capture_ / "stderr");
    return result;
}

OutputGate::OutputGate(std::size_t room) {
    // Close-on-exec keeps both ends out of the program; the copy dup2 puts on standard output
    // lacks the flag and survives.
    if (::pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the output gate");
    // One page: room drained from a page is taken again only once the page is empty, so
    // the filler and the program's first bytes leave no room at all.
    const int page = ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
    if (page < 0 || std::size_t(page) <= room) throw std::runtime_error("no pipe of one page for the output gate");
    // With a page of 4096 and a room of 100, 3996 filler bytes go in and the program can write 100
    // before it blocks.
    filler_ = std::size_t(page) - room;
    const std::string filler(filler_, '.');
    if (::write(ends_[1], filler.data(), filler.size()) != ssize_t(filler.size())) {
        throw std::runtime_error("the output gate took no filler");
    }
}

OutputGate::~OutputGate() {
    for (int end : ends_) {
        if (end >= 0) ::close(end);
    }
}

// Captures the descriptor by value, so take the hook and start the program before
// close_writing_end.
std::function<void()> OutputGate::in_child() const {
    return [writing = ends_[1]] {
        if (::dup2(writing, STDOUT_FILENO) < 0) ::_exit(126);
    };
}

void OutputGate::close_writing_end() {
    ::close(ends_[1]);
    // Keeps the destructor from closing the number again, which by then may belong to another
    // file.
    ends_[1] = -1;
}

// Reads until end of file, which comes only once every writing end is closed: call
// close_writing_end first, or this blocks even after the program has ended.
std::string OutputGate::drain() {
    std::string text;
    char block[4096];
    for (ssize_t got; (got = ::read(ends_[0], block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(block, std::size_t(got));
    }
    // Drops the filler, leaving the program's own bytes. The min keeps substr from throwing if
    // less than the filler was read.
    return text.substr(std::min(filler_, text.size()));
}

}  // namespace e2e
