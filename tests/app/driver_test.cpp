/*
 * Feeds scripted answers to run_conversion through temporary files in place of a console, then
 * checks the text it prints, the output files it leaves and the failures it throws. The fixture
 * moves the process into a folder of its own, so the bare file names in the answers resolve there.
 * One test varies the bound on records scanned and looks at console and files; the other calls
 * run_conversion itself and looks into the RunFailure. The working directory belongs to the whole
 * process, so tests that depend on it cannot run beside these on other threads.
 */
#include "app/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/failure.h"

namespace stationspec::app {
namespace {

namespace fs = std::filesystem;

// A fresh folder that is the working directory while the test lasts.
class DriverTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep apart test processes that run at the same time.
        folder_ = fs::temp_directory_path() /
                  ("stationspec-driver-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        // A process id can come round again, so a folder left by an earlier process is cleared
        // first.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // The process leaves the folder before it is removed; otherwise its working directory
        // would no longer exist.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a run opens it.
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    // Runs the dialogue's answers through a run with the given limits; the console output.
    static std::string run(const std::string& answers, const engine::RunLimits& limits) {
        std::FILE* in = std::tmpfile();
        std::FILE* out = std::tmpfile();
        std::fwrite(answers.data(), 1, answers.size(), in);
        // The write left the position at the end; without the rewind the run would read no
        // answers.
        std::rewind(in);
        // Without a match nothing is written, and such a run ends as a failure.
        try {
            EXPECT_EQ(run_conversion(in, out, limits), 0);
        } catch (const core::RunFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find("no time step written"), std::string::npos) << failure.what();
        }
        // The run leaves the position after its last byte, so ftell gives the length of the
        // console text, and it must be asked before the rewind.
        std::string console(std::size_t(std::ftell(out)), '\0');
        std::rewind(out);
        console.resize(std::fread(console.data(), 1, console.size(), out));
        std::fclose(in);
        std::fclose(out);
        return console;
    }

private:
    fs::path folder_;
    fs::path previous_;
};

// One frequency by 35 directions; the records' stations in the order given.
std::string spectrum_file(std::initializer_list<int> stations_i) {
    std::string text = "1 35\n1 2 3.5\n  -19.1649   18.1253  270.0000    4.7130\n 0.05000\n";
    for (int i : stations_i) {
        text += "  80010100    " + std::to_string(i) + "    3  10.00   5.00 270.00\n";
        for (int d = 0; d < 35; ++d) text += " 0.1";
        text += "\n";
    }
    return text;
}

const std::string answers = "st198001010000.spc\n0\n99999999\n6\nout.eng\n2 3\n20\n0\n0\n";

TEST_F(DriverTest, AStationBeyondTheScanBoundIsNoStationMatch) {
    // Station 2 is the third record: a bound of 3 just reaches it, while 2 and 1 stop short.
    write("st198001010000.spc", spectrum_file({1, 4, 2}));
    const struct {
        int bound;
        bool matched;
    } cases[] = {{2, false}, {3, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("bound " + std::to_string(c.bound));
        // Bound 1 runs after the matching bound 3, whose out.eng would otherwise still be there.
        // Removing a file that does not exist is no error.
        for (const char* name : {"out.eng", "out.txt", "out.dat"}) fs::remove(name);
        engine::RunLimits limits;
        limits.max_records_per_file = c.bound;
        const std::string console = run(answers, limits);
        const std::string no_match = " No Station Match\r\n";
        // The size is compared first, since the subtraction would wrap round on a shorter text.
        const bool ends_without_match =
            console.size() >= no_match.size() &&
            console.compare(console.size() - no_match.size(), no_match.size(), no_match) == 0;
        EXPECT_EQ(ends_without_match, !c.matched) << console;
        EXPECT_EQ(console.find("*** Station Exist ***") != std::string::npos, c.matched) << console;
        EXPECT_EQ(fs::exists("out.eng"), c.matched);
    }
}

// Each way the dialogue's run fails carries its kind, and the file and line where one
// is known, whatever its words.
TEST_F(DriverTest, FailuresCarryTheirKind) {
    write("st198001010000.spc", spectrum_file({2}));
    std::string bad_row = spectrum_file({2});
    // The last value of the only row is replaced by one of equal length, so nothing else in the
    // file moves.
    bad_row.replace(bad_row.rfind(" 0.1"), 4, " x.1");
    write("bd198001010000.spc", bad_row);
    write("st.spc", spectrum_file({2}));
    const auto answers_for = [](const std::string& first, const std::string& window, const std::string& eng,
                                const std::string& station) {
        return first + "\n" + window + "\n" + eng + "\n" + station + "\n20\n0\n0\n";
    };
    const struct {
        const char* name;
        std::string answers;
        core::FailureKind kind;
        std::string file;
        // An empty file or a line of 0 means that the case does not look at it, not that the
        // failure must leave it empty.
        std::int64_t line;
    } cases[] = {
        {"malformed answer", "st198001010000.spc\nx\n", core::FailureKind::malformed_value, "", 0},
        {"step below an hour", "st198001010000.spc\n0\n99999999\n0\n", core::FailureKind::refused_value, "", 0},
        {"console ends", "st198001010000.spc\n0\n", core::FailureKind::end_of_file, "", 0},
        {"first file missing", answers_for("no198001010000.spc", "0\n99999999\n6", "out.eng", "2 3"),
         core::FailureKind::cannot_open, "no198001010000.spc", 0},
        {"output is the input", answers_for("st198001010000.spc", "0\n99999999\n6", "st198001010000.spc", "2 3"),
         core::FailureKind::refused_alias, "", 0},
        {"station in no file", answers_for("st198001010000.spc", "0\n99999999\n6", "out.eng", "7 3"),
         core::FailureKind::nothing_written, "", 0},
        {"no room for the stamp", answers_for("st.spc", "0\n99999999\n6", "out.eng", "2 3"),
         core::FailureKind::no_room_for_stamp, "", 0},
        {"malformed row", answers_for("bd198001010000.spc", "0\n99999999\n6", "out.eng", "2 3"),
         core::FailureKind::malformed_value, "bd198001010000.spc", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* in = std::tmpfile();
        std::FILE* out = std::tmpfile();
        std::fwrite(c.answers.data(), 1, c.answers.size(), in);
        std::rewind(in);
        try {
            run_conversion(in, out, {});
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "the run did not fail";
        } catch (const core::RunFailure& failure) {
            EXPECT_EQ(failure.kind(), c.kind) << failure.what();
            EXPECT_EQ(failure.failure().message, failure.what());
            if (!c.file.empty()) {
                EXPECT_EQ(failure.failure().file, c.file);
            }
            if (c.line != 0) {
                EXPECT_EQ(failure.failure().line, c.line);
            }
        }
        std::fclose(in);
        std::fclose(out);
    }
}

}  // namespace
}  // namespace stationspec::app
