// The worked cases: each folder holds spectrum files, the dialogue answers and, under
// expected/, the console output, the exit status and every file the run creates or changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::fs::path;

// A case is a direct subfolder that contains answers.txt; other entries are passed over. The
// result is empty when the samples folder is missing, and both the instantiation and the Present
// test rely on that.
std::vector<std::string> case_names() {
    std::vector<std::string> names;
    const path samples = STATIONSPEC_SAMPLES;
    // Iterating over a missing folder would throw, so it is ruled out first.
    if (!e2e::fs::is_directory(samples)) return names;
    for (const auto& entry : e2e::fs::directory_iterator(samples)) {
        if (entry.is_directory() && e2e::fs::exists(entry.path() / "answers.txt")) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Directory iteration has no specified order; sorting keeps the test order the same between
    // machines.
    std::sort(names.begin(), names.end());
    return names;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

class WorkedCase : public testing::TestWithParam<std::string> {};

TEST_P(WorkedCase, ReproducesConsoleStatusAndFiles) {
    const path source = path(STATIONSPEC_SAMPLES) / GetParam();
    const path folder = e2e::scratch_folder();
    for (const auto& entry : e2e::fs::directory_iterator(source)) {
        // The expected results stay out of the working folder, where they would otherwise appear
        // in both snapshots.
        if (entry.path().filename() == "expected") continue;
        e2e::fs::copy(entry.path(), folder / entry.path().filename(), e2e::fs::copy_options::recursive);
    }
    for (auto& entry : e2e::fs::recursive_directory_iterator(folder)) {
        // Copies can carry over read-only permissions from the samples, and a run that has to
        // change such a file would then fail.
        e2e::fs::permissions(entry.path(), e2e::fs::perms::owner_write, e2e::fs::perm_options::add);
    }
    const path expected = source / "expected";
    // Folders that the run writes into were made by the user beforehand; an empty folder
    // does not survive every way of copying a case, so it is made here when missing.
    if (e2e::fs::is_directory(expected / "files")) {
        for (const auto& entry : e2e::fs::recursive_directory_iterator(expected / "files")) {
            if (entry.is_directory()) {
                // The path below expected/files is repeated in the working folder, so
                // expected/files/out becomes out there.
                e2e::fs::create_directories(folder / e2e::fs::relative(entry.path(), expected / "files"));
            }
        }
    }
    // Taken after the setup and before the run, so the inputs count as wanted content.
    const auto before = e2e::snapshot(folder);

    const e2e::RunResult result = e2e::run_program(folder, e2e::read_file(source / "answers.txt"));

    EXPECT_EQ(result.out, e2e::read_file(expected / "stdout.txt"));
    const std::string status = trimmed(e2e::read_file(expected / "exit_status"));
    if (status == "0") {
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
    } else {
        // Any non-zero status passes here; the number in the case's file is not compared.
        EXPECT_NE(result.exit_status, 0);
        const std::string message = trimmed(e2e::read_file(expected / "stderr.txt"));
        // This exact sentence in stderr.txt means that some message is required but its wording is
        // left open. Other texts must occur within the error output.
        if (message == "a message that explains the failure") {
            EXPECT_FALSE(result.err.empty());
        } else {
            EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        }
    }

    auto wanted = before;
    if (e2e::fs::is_directory(expected / "files")) {
        // Expected files replace or join the earlier contents, so an input that is not listed must
        // come out of the run unchanged.
        for (const auto& [name, content] : e2e::snapshot(expected / "files")) wanted[name] = content;
    }
    const auto after = e2e::snapshot(folder);
    for (const auto& [name, content] : wanted) {
        auto found = after.find(name);
        if (found == after.end()) {
            ADD_FAILURE() << name << " is missing";
        } else {
            // Comparing inside EXPECT_TRUE keeps a failure down to the file's name instead of
            // printing two whole files.
            EXPECT_TRUE(found->second == content) << name << " differs";
        }
    }
    // The loop above finds missing and changed files; this one finds extra ones.
    for (const auto& [name, content] : after) {
        EXPECT_TRUE(wanted.count(name)) << name << " was not expected";
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, WorkedCase, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                             std::string name = param_info.param;
                             // GoogleTest does not accept a hyphen in a parameter name. The names
                             // must also be unique, so two folders that differ only in - and _
                             // would clash.
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });
// With no cases the suite has no instances, which GoogleTest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WorkedCase);

// Reports the worked cases as skipped where their folder is not beside the project.
TEST(WorkedCases, Present) {
    if (case_names().empty()) GTEST_SKIP() << "no worked cases at " << STATIONSPEC_SAMPLES;
}

}  // namespace
