#include "harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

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

fs::path scratch_folder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    fs::path folder = fs::temp_directory_path() / ("stationspec-e2e-" + std::to_string(::getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

RunResult run_program(const fs::path& folder, const std::string& answers, const std::string& prefix) {
    const fs::path capture = folder.parent_path() / (folder.filename().string() + ".capture");
    fs::create_directories(capture);
    write_file(capture / "answers", answers);
    const std::string command = "cd '" + folder.string() + "' && " + prefix + " '" + STATIONSPEC_BINARY + "' < '" +
                                (capture / "answers").string() + "' > '" + (capture / "stdout").string() +
                                "' 2> '" + (capture / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    RunResult result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(capture / "stdout");
    result.err = read_file(capture / "stderr");
    return result;
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    }
    return files;
}

std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace e2e
