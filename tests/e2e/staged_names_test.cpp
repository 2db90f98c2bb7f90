// The names a run stages its outputs under, ".NAME.part" and ".NAME.lock" beside each, and
// the locks that keep two runs apart: hostile cases, each checked for its status, the
// message naming the file, every input as it was and the outputs untouched or whole steps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "harness.h"
#include "support/point_text_fixture.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

constexpr int nf = 3;
constexpr int nd = 35;
const std::vector<double> frequencies = {0.05, 0.10, 0.15};

std::string step_name(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "st198001%02d0000.spc", 1 + k);
    return name;
}

// A daily series of count files, stations (1, 1) to (1, stations) in each.
void write_series(const fs::path& folder, int count, int stations = 3) {
    fs::create_directories(folder);
    for (int k = 0; k < count; ++k) {
        std::vector<FixtureRecord> records;
        for (int s = 1; s <= stations; ++s) records.push_back(record(80010100 + 100 * k, 1, s, nf, nd, 0.1 * s, s));
        write_file(folder / step_name(k), spectrum_file(nf, nd, 270.0, frequencies, records));
    }
}

std::vector<std::string> first_series(int station = 2, const std::string& output = "out.eng") {
    return {"--first", step_name(0), "--step",   "24",  "--station", "1," + std::to_string(station),
            "--depth", "20",         "--output", output};
}

std::vector<std::string> listed_series(int count, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"--files"};
    for (int k = 0; k < count; ++k) arguments.push_back(step_name(k));
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.end(), {"--step", "24", "--station", "1,2", "--depth", "20", "--output", "out.eng"});
    return arguments;
}

// The names staging leaves, and whether each is what the case put there.
std::vector<std::string> entries_named(const fs::path& folder, std::string_view ending) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(ending)) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct HostileCase {
    const char* what;
    // Shapes the folder (the series of 4 files is there already); may make files outside it.
    std::function<void(const fs::path& folder)> shape;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> message;  // each piece found on standard error
};

class StagedNames : public testing::TestWithParam<HostileCase> {};

// Every case is refused before any output is made: the folder, inputs and the files the
// hostile names lead to, exactly as they were.
TEST_P(StagedNames, IsRefusedByNameWithEveryFileAsItWas) {
    const HostileCase& c = GetParam();
    const fs::path root = scratch_folder();
    const fs::path folder = root / "run";
    write_series(folder, 4);
    write_file(root / "victim.txt", "the victim's own lines\n");
    c.shape(folder);
    const auto before = snapshot(folder);
    const std::string victim = read_file(root / "victim.txt");
    const auto parts_before = entries_named(folder, ".part");
    const auto locks_before = entries_named(folder, ".lock");

    const RunResult result = run_with(folder, c.arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    for (const std::string& piece : c.message) EXPECT_NE(result.err.find(piece), std::string::npos) << result.err;
    EXPECT_EQ(read_file(root / "victim.txt"), victim);
    const auto after = snapshot(folder);
    for (const auto& [name, content] : before) {
        EXPECT_TRUE(after.contains(name) && after.at(name) == content) << name << " changed";
    }
    EXPECT_EQ(after.size(), before.size()) << "no file made";
    EXPECT_EQ(entries_named(folder, ".part"), parts_before);
    EXPECT_EQ(entries_named(folder, ".lock"), locks_before);
}

const auto symlink_to = [](std::string target, std::string name) {
    return [=](const fs::path& folder) { fs::create_symlink(target, folder / name); };
};
const auto hard_link_to = [](std::string target, std::string name) {
    return [=](const fs::path& folder) { fs::create_hard_link(folder / target, folder / name); };
};

INSTANTIATE_TEST_SUITE_P(
    HostileNames, StagedNames,
    testing::Values(
        HostileCase{"a temporary name that is a symlink to a file outside",
                    symlink_to("../victim.txt", ".out.eng.part"),
                    first_series(),
                    1,
                    {"\".out.eng.part\"", "is a symlink", "(channel 18)"}},
        HostileCase{"a temporary name that is a symlink to a later input",
                    symlink_to(step_name(2), ".out.txt.part"),
                    first_series(),
                    1,
                    {"\".out.txt.part\"", step_name(2)}},
        HostileCase{"a temporary name that is a hard link to a later input",
                    hard_link_to(step_name(3), ".out.dat.part"),
                    first_series(),
                    1,
                    {"\".out.dat.part\"", step_name(3)}},
        HostileCase{"a temporary name that is a hard link to a file outside",
                    [](const fs::path& folder) {
                        fs::create_hard_link(folder.parent_path() / "victim.txt", folder / ".out.eng.part");
                    },
                    first_series(),
                    1,
                    {"\".out.eng.part\"", "hard link", "(channel 18)"}},
        HostileCase{"a temporary name given as a later input of a list",
                    [](const fs::path& folder) { fs::copy_file(folder / step_name(3), folder / ".out.eng.part"); },
                    listed_series(3, {".out.eng.part"}),
                    1,
                    {"\".out.eng.part\"", "later time-step file"}},
        HostileCase{"a lock name given as a later input of a list",
                    [](const fs::path& folder) { fs::copy_file(folder / step_name(3), folder / ".out.dat.lock"); },
                    listed_series(3, {".out.dat.lock"}),
                    1,
                    {"\".out.dat.lock\"", "later time-step file"}},
        HostileCase{"a temporary name given as the first file of a list",
                    [](const fs::path& folder) { fs::copy_file(folder / step_name(0), folder / ".out.txt.part"); },
                    {"--files", ".out.txt.part", step_name(1), "--step", "24", "--station", "1,2", "--depth", "20",
                     "--output", "out.eng"},
                    1,
                    {"\".out.txt.part\"", "first time-step file"}},
        HostileCase{"a temporary name that is a folder",
                    [](const fs::path& folder) { fs::create_directory(folder / ".out.txt.part"); },
                    first_series(),
                    1,
                    {"\".out.txt.part\"", "a folder", "\"out.txt\" (channel 15)"}},
        HostileCase{"a lock name that is a regular file",
                    [](const fs::path& folder) { write_file(folder / ".out.eng.lock", "notes\n"); },
                    first_series(),
                    1,
                    {"\".out.eng.lock\"", "not a lock", "\"out.eng\" (channel 18)"}},
        HostileCase{"a lock name that is a symlink to a file",
                    symlink_to("../victim.txt", ".out.eng.lock"),
                    first_series(),
                    1,
                    {"\".out.eng.lock\"", "not a lock"}},
        HostileCase{"a lock held by a run on another host",
                    symlink_to("node17.cluster:4242:99", ".out.txt.lock"),
                    first_series(),
                    1,
                    {"\"out.txt\" (channel 15) is locked by a run on host \"node17.cluster\" (process 4242)",
                     "remove the lock \".out.txt.lock\""}}),
    [](const testing::TestParamInfo<HostileCase>& param_info) {
        std::string name = param_info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// What a killed run leaves, a temporary file of this user with one link and a lock of a
// dead process of this host, is replaced: the run writes its whole series.
TEST(StagedNamesLeftovers, ATemporaryFileAndLockLeftByAKilledRunAreReplaced) {
    const fs::path folder = scratch_folder();
    write_series(folder, 4);
    for (const char* kind : {"eng", "txt", "dat"}) {
        write_file(folder / (std::string(".out.") + kind + ".part"), "half a step of a killed run");
        fs::create_symlink(std::string("999999999:1"), folder / (std::string(".out.") + kind + ".lock"));
    }
    const RunResult result = run_with(folder, first_series());
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(count_lines(read_file(folder / "out.dat")), 4);
    EXPECT_EQ(entries_named(folder, ".part"), std::vector<std::string>{});
    EXPECT_EQ(entries_named(folder, ".lock"), std::vector<std::string>{});
}

// Runs of different stations over the same outputs, all started at once over the stale locks
// a SIGKILL left: one takes the locks over, the others refuse. The one that writes is held
// at its first step by its series output, a FIFO nobody reads, so that every other run
// meets its locks alive; a reader then lets it write its whole series.
TEST(StagedNamesLocks, OfRunsStartedTogetherOverStaleLocksExactlyOneWritesAndTheRestRefuse) {
    constexpr int runs = 10;
    constexpr int trials = 50;
    const fs::path folder = scratch_folder();
    write_series(folder / "series", 2, runs);
    // Each run in a folder of its own, for its own console, all writing ../out/a.eng.
    for (int r = 1; r <= runs; ++r) {
        const fs::path own = folder / ("run" + std::to_string(r));
        fs::create_directories(own);
        for (int k = 0; k < 2; ++k) fs::create_symlink("../series/" + step_name(k), own / step_name(k));
    }
    const fs::path out = folder / "out";
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fs::remove_all(out);
        fs::create_directories(out);
        for (const char* kind : {"eng", "txt"}) {
            write_file(out / (std::string(".a.") + kind + ".part"), "left by a killed run");
            fs::create_symlink(std::string("999999999:1"), out / (std::string(".a.") + kind + ".lock"));
        }
        ASSERT_EQ(::mkfifo((out / "a.dat").c_str(), 0644), 0);

        // Every run waits on one pipe, so that they all start at once.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        const auto wait_at_gate = [&gate] {
            ::close(gate[1]);
            char byte = 0;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::close(gate[0]);
        };
        std::vector<std::unique_ptr<StartedProgram>> started;
        for (int r = 1; r <= runs; ++r) {
            started.push_back(std::make_unique<StartedProgram>(
                folder / ("run" + std::to_string(r)), "", wait_at_gate,
                std::vector<std::string>{"--first", step_name(0), "--step", "24", "--station", "1," + std::to_string(r),
                                         "--depth", "20", "--output", "../out/a.eng"}));
        }
        ::close(gate[0]);
        ::close(gate[1]);
        // A run still held when the trial fails would keep the test waiting for ever.
        struct KillLeft {
            std::vector<std::unique_ptr<StartedProgram>>& programs;
            ~KillLeft() {
                for (auto& program : programs) {
                    if (program->pid() > 0) ::kill(program->pid(), SIGKILL);
                }
            }
        } kill_left{started};

        // The refusals come at once; the writer stays, held by the FIFO.
        std::vector<bool> ended(std::size_t(runs), false);
        int refused = 0;
        for (const auto give_up = Clock::now() + std::chrono::seconds(20);
             refused < runs - 1 && Clock::now() < give_up;) {
            for (std::size_t r = 0; r < std::size_t(runs); ++r) {
                int status = 0;
                if (ended[r] || ::waitpid(started[r]->pid(), &status, WNOHANG) != started[r]->pid()) continue;
                ended[r] = true;
                ++refused;
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "run " << r + 1;
                const std::string err = started[r]->wait().err;
                EXPECT_NE(err.find("\"../out/a.eng\" (channel 18) is being written by another run (process "),
                          std::string::npos)
                    << err;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(refused, runs - 1) << "runs still writing at once";
        const auto writer = std::find(ended.begin(), ended.end(), false);
        ASSERT_NE(writer, ended.end());
        StartedProgram& written_by = *started[std::size_t(writer - ended.begin())];
        // Held at the FIFO once its table holds the first step: both locks are taken by then.
        // The killed run's leftover is not that step: it is there before the writer starts.
        const auto table_started = [&out] {
            const std::string table = read_file(out / ".a.txt.part");
            return !table.empty() && table != "left by a killed run";
        };
        for (const auto give_up = Clock::now() + std::chrono::seconds(10);
             !table_started() && Clock::now() < give_up;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string lock = fs::read_symlink(out / ".a.eng.lock").string();
        EXPECT_NE(lock.find(":" + std::to_string(written_by.pid()) + ":"), std::string::npos) << lock;
        EXPECT_EQ(fs::read_symlink(out / ".a.txt.lock").string(), lock);
        // A reader at the FIFO lets the writer go on to its end.
        const int reader = ::open((out / "a.dat").c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(written_by.wait().exit_status, 0);
        std::string series(4096, '\0');
        const ssize_t got = ::read(reader, series.data(), series.size());
        ::close(reader);
        series.resize(std::size_t(std::max<ssize_t>(got, 0)));
        EXPECT_EQ(count_lines(series), 2);
        EXPECT_EQ(count_lines(read_file(out / "a.txt")), 4) << "the header and two steps";
        EXPECT_EQ(entries_named(out, ".lock"), std::vector<std::string>{});
        EXPECT_EQ(entries_named(out, ".part"), std::vector<std::string>{});
    }
}

// A write cut short in one of a station's files, by a file-size limit at each possible
// place, leaves all three files and the report with the same whole steps.
TEST(StagedNamesFailures, AWriteThatFailsInOneFileLeavesTheSameWholeStepsInAllThreeAndTheReport) {
    const fs::path folder = scratch_folder();
    write_series(folder / "whole", 6);
    std::vector<std::string> arguments = first_series();
    arguments.insert(arguments.end(), {"--report", "r.json"});
    ASSERT_EQ(run_with(folder / "whole", arguments).exit_status, 0);
    const std::string whole_eng = read_file(folder / "whole" / "out.eng");
    const std::string whole_txt = read_file(folder / "whole" / "out.txt");
    const std::string whole_dat = read_file(folder / "whole" / "out.dat");
    const int eng_lines_per_step = 1 + nf * 5;
    for (const long limit : {200L, 400L, 700L, 1000L, 1500L}) {
        SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
        const fs::path run = folder / ("limited" + std::to_string(limit));
        write_series(run, 6);
        StartedProgram program(
            run, "",
            [limit] {
                const rlimit size{rlim_t(limit), rlim_t(limit)};
                ::setrlimit(RLIMIT_FSIZE, &size);
            },
            arguments);
        const RunResult result = program.wait();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
        const int steps = fs::exists(run / "out.dat") ? count_lines(read_file(run / "out.dat")) : 0;
        if (steps == 0) {
            EXPECT_FALSE(fs::exists(run / "out.eng"));
            EXPECT_FALSE(fs::exists(run / "out.txt"));
        } else {
            const std::string eng = read_file(run / "out.eng");
            const std::string txt = read_file(run / "out.txt");
            EXPECT_EQ(count_lines(eng), 2 + steps * eng_lines_per_step);
            EXPECT_EQ(count_lines(txt), 2 + steps);
            EXPECT_EQ(eng, whole_eng.substr(0, eng.size()));
            EXPECT_EQ(txt, whole_txt.substr(0, txt.size()));
            EXPECT_EQ(read_file(run / "out.dat"), whole_dat.substr(0, read_file(run / "out.dat").size()));
        }
        if (fs::exists(run / "r.json")) {
            EXPECT_NE(read_file(run / "r.json").find("\"steps_written\":" + std::to_string(steps)), std::string::npos)
                << read_file(run / "r.json");
        }
        EXPECT_EQ(entries_named(run, ".part"), std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// A report named as a later file of the series, by that name or by a hard link: refused
// before anything is written, whatever the stations read by the end.
TEST(GuardedOutputs, AReportThatIsALaterFileOfTheSeriesIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const fs::path& folder)> prepare;
        std::string said;
        int status = 1;
    } cases[] = {
        {"the fourth file of a named series",
         [](const fs::path&) {
             std::vector<std::string> arguments = first_series();
             arguments.insert(arguments.end(), {"--report", step_name(3)});
             return arguments;
         },
         "\"" + step_name(3) + "\" is the later time-step file"},
        {"a hard link to the last file of a list",
         [](const fs::path& folder) {
             fs::create_hard_link(folder / step_name(2), folder / "r.json");
             return listed_series(3, {"--report", "r.json"});
         },
         "--report \"r.json\" would overwrite the time-step file \"" + step_name(2) + "\"", 2},
        {"a temporary name beside the report that is a later file",
         [](const fs::path& folder) {
             fs::create_hard_link(folder / step_name(3), folder / ".r.json.part");
             std::vector<std::string> arguments = first_series();
             arguments.insert(arguments.end(), {"--report", "r.json"});
             return arguments;
         },
         "\".r.json.part\" of the output file \"r.json\" is the later time-step file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder() / "run";
        write_series(folder, 4);
        const std::vector<std::string> arguments = c.prepare(folder);
        const auto before = snapshot(folder);
        const RunResult result = run_with(folder, arguments);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(snapshot(folder), before);
        EXPECT_FALSE(fs::exists(folder / "out.eng"));
    }
}

// One bin of energy at each time: first at the first, factor times the time's number after.
stationspec::testing::Ww3TextFile ww3_points(std::vector<std::string> dates, double first, double factor) {
    stationspec::testing::Ww3TextFile file;
    file.dates = std::move(dates);
    file.points = {{"north", 30.25, -81.5, 20.5, 7.4, 197.0}, {"south", 29.0, -80.25, 12.0, 3.0, 10.0}};
    file.energy = [first, factor](int t, int p, int f, int d) {
        return p == 0 && f == 1 && d == 6 ? (t == 0 ? first : factor * (t + 1)) : 0.0;
    };
    return file;
}

const std::vector<std::string> three_dates = {"19980101 000000", "19980101 060000", "19980101 120000"};
const std::vector<std::string> dump_arguments = {"--dump-legacy", "dump", "--azimuth", "300", "--files", "a.spec"};

// The dump's files are outputs too: one that is the input, by its name, is refused before
// anything is written; and a dump that fails half way leaves the earlier dump whole.
TEST(GuardedOutputs, ADumpOverItsInputIsRefusedAndAFailedRedumpKeepsTheEarlierDumpWhole) {
    {
        SCOPED_TRACE("an input named as the dump's first file");
        const fs::path folder = scratch_folder() / "over-input";
        fs::create_directories(folder / "dump");
        write_file(folder / "dump" / "ww3_199801010000.spc",
                   stationspec::testing::ww3_text(ww3_points(three_dates, 1.0, 1.0)));
        const auto before = snapshot(folder);
        const RunResult result =
            run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "dump/ww3_199801010000.spc"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.err.find("\"dump/ww3_199801010000.spc\" is the input file 1 of 1"), std::string::npos)
            << result.err;
        EXPECT_EQ(snapshot(folder), before);
    }
    {
        SCOPED_TRACE("a re-dump cut short by a file-size limit");
        const fs::path folder = scratch_folder() / "redump";
        fs::create_directories(folder / "dump");
        write_file(folder / "a.spec", stationspec::testing::ww3_text(ww3_points(three_dates, 1.0, 1.0)));
        ASSERT_EQ(run_with(folder, dump_arguments).exit_status, 0);
        const auto earlier = snapshot(folder / "dump");
        ASSERT_EQ(earlier.size(), 3u);
        std::size_t file_size = 0;
        for (const auto& [name, content] : earlier) file_size = std::max(file_size, content.size());
        // The first file changed but no larger, the later ones longer than the limit lets be.
        write_file(folder / "a.spec", stationspec::testing::ww3_text(ww3_points(three_dates, 2.0, 1.2345678)));
        StartedProgram program(
            folder, "",
            [file_size] {
                const rlimit size{rlim_t(file_size), rlim_t(file_size)};
                ::setrlimit(RLIMIT_FSIZE, &size);
            },
            dump_arguments);
        const RunResult result = program.wait();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
        EXPECT_EQ(snapshot(folder / "dump"), earlier);
        EXPECT_EQ(entries_named(folder / "dump", ".part"), std::vector<std::string>{});
        EXPECT_EQ(entries_named(folder / "dump", ".lock"), std::vector<std::string>{});
    }
}

// Every station's folder is looked at before any file is read: one line a folder that
// cannot take its files, however many stations write there, and status 2.
TEST(GuardedOutputs, OutputFoldersThatCannotTakeTheFilesAreRefusedOneLineAFolderBeforeAnyFileIsRead) {
    const fs::path folder = scratch_folder();
    write_series(folder, 2);
    write_file(folder / "plain", "a file, not a folder\n");
    std::string table;
    for (int s = 1; s <= 3000; ++s) table += "1 2 20 0 0 nodir/s" + std::to_string(s) + ".eng\n";
    table += "1 3 20 0 0 plain/x.eng\n1 1 20 0 0 ok.eng\n";
    write_file(folder / "stations", table);
    const auto before = snapshot(folder);
    const RunResult result =
        run_with(folder, {"--first", step_name(0), "--step", "24", "--stations", "stations", "--report", "r.json"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(
        result.err,
        "stationspec: the output folder \"nodir\" does not exist, for \"nodir/s1.eng\" and 8999 more output "
        "files\n"
        "stationspec: the output folder \"plain\" is not a folder, for \"plain/x.eng\" and 2 more output files\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshot(folder), before);

    const RunResult one = run_with(folder, first_series(2, "nodir/a.eng"));
    EXPECT_EQ(one.exit_status, 2);
    EXPECT_EQ(one.err,
              "stationspec: the output folder \"nodir\" does not exist, for \"nodir/a.eng\" and 2 more output "
              "files\n");
}

}  // namespace
