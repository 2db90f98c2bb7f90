// A later time-step file that is not there ends the series in order; one that is there and
// cannot be read ends the run as a failure, naming the file and the reason, with the steps
// before it kept as the orderly end would have left them. A FIFO or a device in the
// series is refused without being waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::string first_name = "st198001010000.spc";
const std::string second_name = "st198001010600.spc";
const std::string third_name = "st198001011200.spc";
const std::string dialogue = first_name + "\n0\n99999999\n6\nout.eng\n2 3\n20\n10\n190\n";

std::string step_file(int stamp) {
    return spectrum_file(3, 35, 270.0, frequencies, {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35)});
}

std::map<std::string, std::string> outputs(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const char* name : {"out.eng", "out.txt", "out.dat"}) files[name] = read_file(folder / name);
    return files;
}

// The first file alone: the outputs a run that stops after the first step leaves.
std::map<std::string, std::string> first_step_outputs() {
    const fs::path folder = scratch_folder() / "first-step";
    fs::create_directories(folder);
    write_file(folder / first_name, step_file(80010100));
    const RunResult result = run_program(folder, dialogue);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return outputs(folder);
}

// Permissions do not hold for root: as root the program runs as the unprivileged user
// "nobody", in a folder it may write.
std::string unprivileged_prefix(const fs::path& folder) {
    if (::geteuid() != 0) return "";
    if (std::system("command -v setpriv > /dev/null") != 0) return "no setpriv";
    for (fs::path p = folder; p != p.parent_path() && p != fs::temp_directory_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    fs::permissions(folder, fs::perms::all, fs::perm_options::add);
    fs::permissions(folder / first_name, fs::perms::others_read, fs::perm_options::add);
    return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

TEST(LaterFiles, OneThatIsThereButCannotBeReadEndsTheRunAsAFailureKeepingTheSteps) {
    const auto expected = first_step_outputs();
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;  // makes the second file
        std::string reason;                         // empty: the series ends in order
        bool unprivileged = false;
    } cases[] = {
        {"missing", [](const fs::path&) {}, ""},
        {"a folder", [](const fs::path& folder) { fs::create_directory(folder / second_name); },
         "not a regular file (a folder)"},
        {"a symlink loop", [](const fs::path& folder) { fs::create_symlink(second_name, folder / second_name); },
         "cannot be opened (Too many levels of symbolic links)"},
        {"a FIFO", [](const fs::path& folder) { ASSERT_EQ(::mkfifo((folder / second_name).c_str(), 0600), 0); },
         "not a regular file (a FIFO)"},
        {"a device", [](const fs::path& folder) { fs::create_symlink("/dev/zero", folder / second_name); },
         "not a regular file (a character device)"},
        {"without read permission",
         [](const fs::path& folder) {
             write_file(folder / second_name, step_file(80010106));
             fs::permissions(folder / second_name, fs::perms::owner_write);
         },
         "cannot be opened (Permission denied)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder() / c.what;
        fs::create_directories(folder);
        write_file(folder / first_name, step_file(80010100));
        write_file(folder / third_name, step_file(80010112));
        c.make(folder);
        std::string prefix;
        if (c.unprivileged) {
            prefix = unprivileged_prefix(folder);
            if (prefix == "no setpriv") continue;
        }
        // A run that waited on the FIFO would be ended by the timeout, with status 124.
        const RunResult result = run_program(folder, dialogue, "timeout 20 " + prefix);
        if (c.reason.empty()) {
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.err, "stationspec: " + c.reason + ", channel 11, file \"" + second_name + "\"\n");
        }
        EXPECT_EQ(outputs(folder), expected);
    }
}

// With too few descriptors for the next file, the run fails there rather than end as if the
// series ended. The limit is the smallest that lets the first step be written: the next
// file then finds none left.
// The output files hold no descriptor between steps, so every step of a run needs the
// same few: a limit that lets the first step be written lets the series run to its end,
// whatever the jobs (the workers ahead never take what the run's own opens need).
TEST(LaterFiles, ADescriptorLimitThatLetsTheFirstStepBeWrittenLetsTheSeriesRunOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own checks take descriptors (a pipe to probe memory), and report
    // faults that are not there when none is left.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    const fs::path whole = scratch_folder() / "whole";
    fs::create_directories(whole);
    write_file(whole / first_name, step_file(80010100));
    write_file(whole / second_name, step_file(80010106));
    ASSERT_EQ(run_program(whole, dialogue).exit_status, 0);
    const auto expected = outputs(whole);
    for (int limit = 4; limit <= 64; ++limit) {
        const fs::path folder = scratch_folder() / ("limit" + std::to_string(limit));
        fs::create_directories(folder);
        write_file(folder / first_name, step_file(80010100));
        write_file(folder / second_name, step_file(80010106));
        // Set by a shell of its own once the harness's redirections are made.
        const RunResult result =
            run_program(folder, dialogue, "sh -c 'ulimit -n " + std::to_string(limit) + " && exec \"$0\"'");
        if (!fs::exists(folder / "out.dat") || read_file(folder / "out.dat").empty()) continue;
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(outputs(folder), expected);
        return;
    }
    FAIL() << "no limit let the first step be written";
}

TEST(LaterFiles, EachStationOfACommandLineRunFailsAtAFolderInTheSeries) {
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, step_file(80010100));
    fs::create_directory(folder / second_name);
    write_file(folder / "stations.txt", "2 3 20 10 190 a.eng\n1 1 20 10 190 b.eng\n");
    const RunResult result = run_with(folder, {"--first", first_name, "--step", "6", "--stations", "stations.txt"});
    EXPECT_EQ(result.exit_status, 1);
    const std::string failure = "not a regular file (a folder), time-step file \"" + second_name + "\"";
    EXPECT_EQ(result.err,
              "stationspec: station 2,3 (a.eng): " + failure + "\nstationspec: station 1,1 (b.eng): " + failure + "\n");
    // Plain lines; the folder is no file read.
    EXPECT_EQ(result.out,
              "a.eng: 1 time step, failed (see standard error)\nb.eng: 1 time step, failed (see "
              "standard error)\n2 stations, 2 time steps, 1 file, 0.0 MB in T s\n");
}

}  // namespace
