// The console of the command-line forms: next names, the progress line, the end report
// and the options that choose among them; on a terminal (a pseudo-terminal the test
// holds) and off it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace e2e;

std::vector<std::string> table_run(std::vector<std::string> more) {
    std::vector<std::string> arguments = {
        "--first", "sjcspc199801010000.spc", "--step", "6", "--stations", (examples() / "stations.txt").string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The run's time and rate, which differ from run to run.
std::string without_times(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("in [0-9]+\\.[0-9]+ s"), "in T s"),
                              std::regex("[0-9]+\\.[0-9] MB/s"), "R MB/s");
}

const std::string names =
    "sjcspc199801010600.spc\nsjcspc199801011200.spc\nsjcspc199801011800.spc\n"
    "sjcspc199801020000.spc\n";
const std::string report =
    "out/example.eng: 4 time steps, file sjcspc199801020000.spc missing\n"
    "out/north.eng: 4 time steps, file sjcspc199801020000.spc missing\n"
    "out/south.eng: 4 time steps, file sjcspc199801020000.spc missing\n"
    "3 stations, 12 time steps, 4 files, 0.9 MB in T s\n";

struct ConsoleCase {
    std::string name;
    std::vector<std::string> options;
    std::string out;  // with the times taken out
    bool progress = false;
};

class ConsoleOffTerminal : public testing::TestWithParam<ConsoleCase> {};

// Off a terminal, as on one, the names are shown only with -v, so that a script reads the
// ends and the total alone; the progress line only when asked for.
TEST_P(ConsoleOffTerminal, ShowsWhatTheOptionsAskFor) {
    const fs::path folder = copy_example(scratch_folder());
    const RunResult run = run_with(folder, table_run(GetParam().options));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(without_times(run.out), GetParam().out);
    if (!GetParam().progress) {
        EXPECT_EQ(run.err, "");
        return;
    }
    // Drawn anew after each file, and taken off (blanks, then a carriage return) at the end.
    const std::string err = without_times(run.err);
    for (const char* drawn : {"\rfiles 1, 0.2 MB, R MB/s", "\rfiles 4, 0.9 MB, R MB/s"}) {
        EXPECT_NE(err.find(drawn), std::string::npos) << drawn << " in " << err;
    }
    EXPECT_EQ(err.find("files 5"), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("\r +\r$"))) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, ConsoleOffTerminal,
    testing::Values(ConsoleCase{"plain", {}, report}, ConsoleCase{"verbose", {"-v"}, names + report},
                    ConsoleCase{"quiet", {"--quiet"}, ""},
                    ConsoleCase{"progress_always", {"--progress=always"}, report, true},
                    ConsoleCase{"quiet_progress_always", {"-q", "--progress", "always"}, "", true},
                    ConsoleCase{"progress_never", {"--progress=never", "--verbose"}, names + report}),
    [](const testing::TestParamInfo<ConsoleCase>& each) { return each.param.name; });

// The megabytes are those of the text read, not of the compressed files.
TEST(ConsoleOffTerminal, CountsTheTextOfCompressedFiles) {
#if !defined(STATIONSPEC_GZIP)
    GTEST_SKIP() << "this build reads no gzip files";
#else
    const fs::path folder = copy_example(scratch_folder());
    ASSERT_EQ(std::system(("gzip -q '" + (folder.string()) + "'/*.spc").c_str()), 0);
    std::vector<std::string> arguments = table_run({});
    arguments[1] += ".gz";
    const RunResult run = run_with(folder, arguments);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(without_times(run.out).find("3 stations, 12 time steps, 4 files, 0.9 MB in T s\n"), std::string::npos)
        << run.out;
#endif
}

// Beyond a few stations the orderly ends are counted by kind and the failures named;
// with -v every station has its line.
TEST(ConsoleOffTerminal, ManyStationsAreCountedAndTheFailedOnesNamed) {
    const fs::path folder = copy_example(scratch_folder());
    std::string table;
    for (int k = 1; k <= 24; ++k) table += "118 11 20 10 190 out/s" + std::to_string(k) + ".eng\n";
    table += "1 1 20 0 0 out/absent.eng\n";
    write_file(folder / "many.txt", table);
    const std::vector<std::string> arguments = {"--first",  "sjcspc199801010000.spc", "--step", "6", "--stations",
                                                "many.txt", "--progress=never"};

    const RunResult counted = run_with(folder, arguments);
    EXPECT_EQ(counted.exit_status, 1);
    EXPECT_EQ(without_times(counted.out),
              "24 stations: file sjcspc199801020000.spc missing\n"
              "1 station failed:\n"
              "out/absent.eng: 0 time steps, station not in file sjcspc199801010000.spc\n"
              "25 stations, 96 time steps, 4 files, 0.9 MB in T s\n");
    EXPECT_NE(counted.err.find("station 1,1 (out/absent.eng)"), std::string::npos) << counted.err;

    std::vector<std::string> verbose = arguments;
    verbose.push_back("-v");
    const RunResult every = run_with(folder, verbose);
    EXPECT_EQ(every.exit_status, 1);
    std::string expected = names;
    for (int k = 1; k <= 24; ++k) {
        expected += "out/s" + std::to_string(k) + ".eng: 4 time steps, file sjcspc199801020000.spc missing\n";
    }
    expected +=
        "out/absent.eng: 0 time steps, station not in file sjcspc199801010000.spc\n"
        "25 stations, 96 time steps, 4 files, 0.9 MB in T s\n";
    EXPECT_EQ(without_times(every.out), expected);
    EXPECT_EQ(every.err, counted.err);
}

// A failure during the run: its message stands on a line of its own, the progress line
// taken off before it and drawn again after; standard output that cannot be written is a
// failure named as the dialogue names it.
TEST(ConsoleOffTerminal, FailuresAreLinesOfTheirOwn) {
    const fs::path folder = copy_example(scratch_folder());
    // The first record's first value of the second file, which every station's scan reads.
    std::string second = read_file(folder / "sjcspc199801010600.spc");
    const std::size_t first_row = second.find('\n', second.find("  98010106 ")) + 1;
    second.replace(first_row, 2, "x*");
    write_file(folder / "sjcspc199801010600.spc", second);
    const RunResult run = run_with(folder, table_run({"--progress=always"}));
    EXPECT_EQ(run.exit_status, 1);
    for (const char* station : {"\rstationspec: station 118,11 (out/example.eng): list-directed I/O syntax error",
                                "\rstationspec: station 130,11 (out/south.eng): list-directed I/O syntax error"}) {
        EXPECT_NE(run.err.find(station), std::string::npos) << station << " in " << run.err;
    }
    EXPECT_FALSE(std::regex_search(run.err, std::regex("\rfiles [^\r\n]*\n"))) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("\r +\r$"))) << run.err;

    const RunResult full =
        run_with(copy_example(scratch_folder()), table_run({}), "sh -c 'exec \"$0\" \"$@\" >/dev/full'");
    EXPECT_EQ(full.exit_status, 1);
    EXPECT_EQ(full.err, "stationspec: write failed: No space left on device, channel 6, standard output\n");
}

// The program with standard output and error on one pseudo-terminal, as a user runs it;
// gives all that reached the terminal.
std::string run_on_terminal(const fs::path& folder, const std::vector<std::string>& arguments, int& status) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return "forkpty failed";
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) _exit(126);
        std::vector<std::string> words = {STATIONSPEC_BINARY};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) {
            seen.append(buffer, std::size_t(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has gone
        }
    }
    ::close(master);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return seen;
}

// While the progress line stands, no other line reaches the terminal: each line end
// comes after the line has been taken off (blanks, then a carriage return).
void expect_progress_alone(const std::string& seen) {
    EXPECT_NE(seen.find("\rfiles 4, 0.9 MB"), std::string::npos) << seen;
    EXPECT_FALSE(std::regex_search(seen, std::regex("\rfiles [^\r\n]*\n"))) << seen;
}

TEST(ConsoleOnTerminal, TheProgressLineStandsAloneAndTheNamesOnlyWithVerbose) {
    const fs::path folder = copy_example(scratch_folder());
    int status = -1;
    // The terminal ends each line with CR LF.
    const std::string plain = run_on_terminal(folder, table_run({}), status);
    EXPECT_EQ(status, 0) << plain;
    expect_progress_alone(plain);
    EXPECT_EQ(plain.find("sjcspc199801010600.spc"), std::string::npos) << plain;
    EXPECT_NE(without_times(plain).find("out/south.eng: 4 time steps, file sjcspc199801020000.spc missing\r\n"
                                        "3 stations, 12 time steps, 4 files, 0.9 MB in T s\r\n"),
              std::string::npos)
        << plain;

    const std::string verbose = run_on_terminal(folder, table_run({"-v"}), status);
    EXPECT_EQ(status, 0) << verbose;
    expect_progress_alone(verbose);
    for (const char* name : {"sjcspc199801010600.spc\r\n", "\rsjcspc199801020000.spc\r\n"}) {
        EXPECT_NE(verbose.find(name), std::string::npos) << name << " in " << verbose;
    }

    const std::string quiet = run_on_terminal(folder, table_run({"-q"}), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(quiet, "");
}

}  // namespace
