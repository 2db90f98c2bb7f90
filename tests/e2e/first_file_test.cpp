// A first time-step file that cannot be opened ends the run right after the dialogue has
// named the outputs, with the name tried and the reason, and creates no output file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

std::string dialogue(const std::string& first) { return first + "\n0\n99999999\n6\nout.eng\n2 3\n20\n0\n0\n"; }

TEST(FirstFile, OneThatCannotBeOpenedEndsTheRunWithTheNameAndTheReason) {
    struct Case {
        const char* what;
        std::string typed;
        std::string tried;  // the name as the run holds it: 30 characters at most
        const char* reason;
    } cases[] = {
        {"missing", "nothing198001010000.spc", "nothing198001010000.spc", "No such file or directory"},
        {"blank", "   ", "", "No such file or directory"},
        {"a folder", "folder198001010000.spc", "folder198001010000.spc", "Is a directory"},
        {"a missing file in a missing folder", "nodir/st198001010000.spc", "nodir/st198001010000.spc",
         "No such file or directory"},
        {"longer than 30 characters, cut", "a_first_file_with_a_long_name_198001010000.spc",
         "a_first_file_with_a_long_name_", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder();
        fs::create_directory(folder / "folder198001010000.spc");
        // the file the whole name would have found, had it not been cut
        write_file(folder / "a_first_file_with_a_long_name_198001010000.spc", "");
        const auto before = snapshot(folder);

        const RunResult result = run_program(folder, dialogue(c.typed));

        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err,
                  "stationspec: cannot open the first time-step file \"" + c.tried + "\": " + c.reason + "\n");
        EXPECT_EQ(result.out, run_window_prompts());
        EXPECT_EQ(snapshot(folder), before);
        EXPECT_FALSE(fs::exists(folder / "out.eng"));
    }
}

TEST(FirstFile, AnUnreadableOneGivesThePermissionReason) {
    // Permissions do not hold for root, so as root the program runs as the unprivileged
    // user "nobody", for whom the file cannot be read.
    std::string prefix;
    if (::geteuid() == 0) {
        if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "no setpriv to run as another user";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    const fs::path folder = scratch_folder();
    for (fs::path p = folder; p != p.parent_path() && p != fs::temp_directory_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    write_file(folder / "st198001010000.spc", "3 35\n");
    fs::permissions(folder / "st198001010000.spc", fs::perms::owner_write);
    const RunResult result = run_program(folder, dialogue("st198001010000.spc"), prefix);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "stationspec: cannot open the first time-step file \"st198001010000.spc\": Permission denied\n");
    EXPECT_FALSE(fs::exists(folder / "out.eng"));
}

}  // namespace
