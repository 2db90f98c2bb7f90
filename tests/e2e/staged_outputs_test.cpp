// Output files that are bounded, whole and guarded: any number of stations within a few
// descriptors, whole time steps under SIGKILL, stops that act while the run waits on an
// input, a lock against a second run, and a station's files made all or none.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

constexpr int nf = 3;
constexpr int nd = 35;
const std::vector<double> frequencies = {0.05, 0.10, 0.15};

std::string step_file_name(int stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "st19%08d00.spc", stamp);
    return name;
}

// The stamps of a 6-hour series of count files from 80010100.
std::vector<int> series_stamps(int count) {
    std::vector<int> stamps;
    for (int k = 0; k < count; ++k) {
        const int hours = 6 * k;
        stamps.push_back(80010100 + (hours / 24) * 100 + hours % 24);
    }
    return stamps;
}

// Files of stations (1, 1) to (1, stations), each with its own energy so that no two
// stations' outputs are alike.
void write_series(const fs::path& folder, const std::vector<int>& stamps, int stations) {
    for (int stamp : stamps) {
        std::vector<FixtureRecord> records;
        for (int s = 1; s <= stations; ++s)
            records.push_back(record(stamp, 1, s, nf, nd, 0.1 + 0.01 * (s % 50), 1 + s % nd));
        write_file(folder / step_file_name(stamp), spectrum_file(nf, nd, 270.0, frequencies, records));
    }
}

std::string table_of(int stations) {
    std::string table;
    for (int s = 1; s <= stations; ++s)
        table += "1 " + std::to_string(s) + " 20 0 0 out/s" + std::to_string(s) + ".eng\n";
    return table;
}

std::vector<std::string> series_arguments(const std::vector<int>& stamps) {
    return {"--first", step_file_name(stamps.front()), "--step", "6", "--stations", "stations"};
}

std::string dialogue(int first_stamp, int station, const std::string& output) {
    return step_file_name(first_stamp) + "\n0\n99999999\n6\n" + output + "\n1 " + std::to_string(station) +
           "\n20\n0\n0\n";
}

// The temporary files and locks that an orderly end must not leave.
std::vector<std::string> staging_left(const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part") || name.ends_with(".lock")) left.push_back(name);
    }
    return left;
}

void link_inputs(const fs::path& from, const fs::path& to, const std::vector<int>& stamps) {
    fs::create_directories(to);
    for (int stamp : stamps) fs::create_symlink(from / step_file_name(stamp), to / step_file_name(stamp));
}

TEST(StagedOutputs, TwoThousandStationsUnderADescriptorLimitOf256AreEachTheirOwnDialogueRun) {
    constexpr int stations = 2000;
    const std::vector<int> stamps = series_stamps(4);
    const fs::path folder = scratch_folder();
    write_series(folder, stamps, stations);
    write_file(folder / "stations", table_of(stations));
    fs::create_directories(folder / "out");

    StartedProgram program(
        folder, "",
        [] {
            const rlimit limit{256, 256};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        },
        series_arguments(stamps));
    const RunResult result = program.wait();
    ASSERT_EQ(result.exit_status, 0) << result.err.substr(0, 2000);
    EXPECT_EQ(staging_left(folder), std::vector<std::string>{});
    for (int s = 1; s <= stations; ++s) {
        const std::string dat = read_file(folder / "out" / ("s" + std::to_string(s) + ".dat"));
        ASSERT_EQ(count_lines(dat), int(stamps.size())) << "station " << s;
    }

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(1, stations);
    for (int n = 0; n < 4; ++n) {
        const int s = pick(random);
        SCOPED_TRACE("station " + std::to_string(s));
        const fs::path alone = folder / ("alone" + std::to_string(n));
        link_inputs(folder, alone, stamps);
        const RunResult single = run_program(alone, dialogue(stamps.front(), s, "out.eng"));
        ASSERT_EQ(single.exit_status, 0) << single.err;
        for (const char* kind : {"eng", "txt", "dat"}) {
            EXPECT_EQ(read_file(folder / "out" / ("s" + std::to_string(s) + "." + kind)),
                      read_file(alone / (std::string("out.") + kind)))
                << kind;
        }
    }
}

TEST(StagedOutputs, SigkillAtAnyMomentLeavesEveryFileUnderItsNameEitherAsItWasOrWhole) {
    constexpr int stations = 20;
    const std::vector<int> stamps = series_stamps(60);
    const fs::path series = scratch_folder();
    write_series(series / "input", stamps, stations);
    auto fresh_run_folder = [&](int n) {
        const fs::path folder = series / ("run" + std::to_string(n));
        link_inputs(series / "input", folder, stamps);
        write_file(folder / "stations", table_of(stations));
        fs::create_directories(folder / "out");
        // Half the stations replace the files of an earlier run.
        for (int s = 1; s <= stations; s += 2) {
            for (const char* kind : {"eng", "txt", "dat"})
                write_file(folder / "out" / ("s" + std::to_string(s) + "." + kind), "earlier\r\n");
        }
        return folder;
    };

    const fs::path whole_run = fresh_run_folder(0);
    const auto started = Clock::now();
    const RunResult undisturbed = StartedProgram(whole_run, "", {}, series_arguments(stamps)).wait();
    const auto run_length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    ASSERT_EQ(undisturbed.exit_status, 0) << undisturbed.err;
    EXPECT_EQ(staging_left(whole_run), std::vector<std::string>{});

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", undisturbed run " + std::to_string(run_length.count()) + " us");
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay_us(0, run_length.count());
    for (int n = 1; n <= 8; ++n) {
        const fs::path folder = fresh_run_folder(n);
        StartedProgram program(folder, "", {}, series_arguments(stamps));
        const long waited_us = delay_us(random);
        std::this_thread::sleep_for(std::chrono::microseconds(waited_us));
        ::kill(program.pid(), SIGKILL);
        program.wait();
        SCOPED_TRACE("run " + std::to_string(n) + ", killed after " + std::to_string(waited_us) + " us");
        for (int s = 1; s <= stations; ++s) {
            for (const char* kind : {"eng", "txt", "dat"}) {
                const fs::path name = fs::path("out") / ("s" + std::to_string(s) + "." + kind);
                const std::string earlier = s % 2 == 1 ? "earlier\r\n" : "";
                if (!fs::exists(folder / name)) {
                    EXPECT_EQ(earlier, "") << name << " an earlier file is gone";
                    continue;
                }
                const std::string now = read_file(folder / name);
                if (now != earlier) {
                    EXPECT_EQ(now, read_file(whole_run / name)) << name;
                }
            }
        }
    }
}

// Whether a thread of the process waits in open() for the other end of a FIFO.
bool waits_for_a_fifo_partner(pid_t pid) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (read_file(task.path() / "wchan") == "wait_for_partner") return true;
    }
    return false;
}

// A FIFO blocks whoever opens it until its other end is opened: as the first time-step
// file, nobody writing it, or as an output, nobody reading it. A stop still ends the run
// without it. Before any output is staged it kills the program as the signal does;
// with outputs staged it puts the others in place, holding the first step, and says so.
TEST(StagedOutputs, AStopEndsARunBlockedOnAFifo) {
    const std::vector<int> stamps = series_stamps(3);
    struct Case {
        const char* what;
        bool series;
        const char* fifo;  // the FIFO's name, or the first time-step file's when null
    } cases[] = {
        {"the dialogue, the first file", false, nullptr},
        {"the dialogue, the series output", false, "out.dat"},
        {"a stations table, the first file", true, nullptr},
        {"a stations table, the series output", true, "out.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder() / (std::string(c.series ? "series-" : "dialogue-") +
                                                    (c.fifo != nullptr ? "output" : "first"));
        fs::create_directories(folder);
        write_series(folder, stamps, 3);
        const fs::path fifo = folder / (c.fifo != nullptr ? c.fifo : step_file_name(stamps.front()));
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        write_file(folder / "stations", "1 2 20 0 0 out.eng\n");

        // ThreadSanitizer, where the suite runs under it, sleeps a second before a process
        // with threads still running exits; the suite has no second to spare for it.
        const auto no_exit_sleep = [] {
            const char* options = std::getenv("TSAN_OPTIONS");
            const std::string all = (options != nullptr ? std::string(options) + " " : "") + "atexit_sleep_ms=0";
            ::setenv("TSAN_OPTIONS", all.c_str(), 1);
        };
        StartedProgram program(folder, c.series ? "" : dialogue(stamps.front(), 2, "out.eng"), no_exit_sleep,
                               c.series ? series_arguments(stamps) : std::vector<std::string>{});
        // Sent once the run waits on the FIFO: for an output, once the table's first step
        // is written (the series output, which blocks, comes after it); for the first file,
        // once the program waits for a writer, where the machine shows it, and otherwise
        // after a while. Before its outputs open a stop kills the program, however early.
        const auto give_up = Clock::now() + std::chrono::seconds(c.fifo != nullptr ? 20 : 2);
        const auto waiting = [&] {
            std::error_code error;
            return c.fifo != nullptr ? fs::file_size(folder / ".out.txt.part", error) > 0 && !error
                                     : waits_for_a_fifo_partner(program.pid());
        };
        while (!waiting() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (c.fifo != nullptr) {
            ASSERT_TRUE(waiting()) << "the run never reached the FIFO";
        }
        ::kill(program.pid(), SIGTERM);
        // A run that kept waiting on the FIFO would never end: the test's timeout tells.
        const RunResult result = program.wait();
        EXPECT_EQ(result.exit_status, 143) << result.err;
        EXPECT_EQ(staging_left(folder), std::vector<std::string>{});
        if (c.fifo == nullptr) {
            EXPECT_EQ(program.killed_by(), SIGTERM);
            EXPECT_FALSE(fs::exists(folder / "out.eng"));
        } else {
            EXPECT_TRUE(result.err.starts_with("stationspec: interrupted by SIGTERM")) << result.err;
            EXPECT_EQ(count_lines(read_file(folder / "out.txt")), 3);
            EXPECT_EQ(count_lines(read_file(folder / "out.eng")), 2 + 1 + nf * 5);
        }
    }
}

TEST(StagedOutputs, AnOutputBeingWrittenByAnotherRunIsRefusedAndALockLeftByAKilledRunIsTakenOver) {
    const std::vector<int> stamps = series_stamps(3);
    const fs::path folder = scratch_folder() / "first";
    write_series(folder, stamps, 3);
    write_file(folder / "out.eng", "earlier\r\n");
    // The first run waits at its first step's write to the series output, a FIFO nobody
    // reads, with its other outputs staged.
    const fs::path fifo = folder / "out.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    StartedProgram first(folder, dialogue(stamps.front(), 2, "out.eng"));
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    // Held once the table's first step is written: the model spectrum file's comes before
    // it, and the series output, which blocks, after it.
    const auto held = [&] {
        std::error_code error;
        return fs::is_symlink(folder / ".out.txt.lock") && fs::file_size(folder / ".out.txt.part", error) > 0 && !error;
    };
    while (!held() && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto before = snapshot(folder);

    // The model spectrum file by another name, from another folder.
    const fs::path other = folder.parent_path() / "other";
    write_series(other, stamps, 3);
    fs::create_symlink("../first/out.eng", other / "mine.eng");
    write_file(other / "stations", "1 3 20 0 0 mine.eng\n");
    const RunResult second = run_with(other, series_arguments(stamps));
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_NE(second.err.find("\"mine.eng\" (channel 18) is being written by another run (process " +
                              std::to_string(first.pid()) + ")"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(snapshot(folder), before) << "nothing changed";
    EXPECT_FALSE(fs::exists(other / "mine.txt"));
    EXPECT_FALSE(fs::exists(other / "mine.dat"));
    EXPECT_EQ(staging_left(other), std::vector<std::string>{});

    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait().exit_status, 143);

    // A lock whose process has ended, as SIGKILL leaves it.
    fs::create_symlink("999999999:1", folder / ".out.txt.lock");
    fs::remove(fifo);
    const RunResult again = run_program(folder, dialogue(stamps.front(), 2, "out.eng"));
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(count_lines(read_file(folder / "out.dat")), int(stamps.size()));
    EXPECT_EQ(staging_left(folder), std::vector<std::string>{});
}

// One of a station's three files that cannot be made leaves none of them behind, and an
// earlier file of the set as it was.
TEST(StagedOutputs, AStationsFilesAreMadeAllOrNone) {
    const std::vector<int> stamps = series_stamps(2);
    struct Case {
        const char* folder_named;  // the output that is a folder
        bool series;
    } cases[] = {{"out.txt", false}, {"out.dat", false}, {"out.txt", true}, {"out.eng", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder_named) + (c.series ? " in a stations table" : " in the dialogue"));
        const fs::path folder = scratch_folder() / (std::string(c.folder_named) + (c.series ? "-series" : ""));
        fs::create_directories(folder / c.folder_named);
        write_series(folder, stamps, 3);
        write_file(folder / "stations", "1 2 20 0 0 out.eng\n");
        if (std::string(c.folder_named) != "out.eng") write_file(folder / "out.eng", "earlier\r\n");
        const auto before = snapshot(folder);
        const RunResult result = c.series ? run_with(folder, series_arguments(stamps))
                                          : run_program(folder, dialogue(stamps.front(), 2, "out.eng"));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.err.find("Is a directory"), std::string::npos) << result.err;
        EXPECT_EQ(snapshot(folder), before);
        EXPECT_EQ(staging_left(folder), std::vector<std::string>{});
    }
}

// A write cut short (a file size limit here, a full disk alike) is cut back to the step
// before it: the model spectrum file, a step larger than the limit's remainder, holds
// whole steps, the first steps of the undisturbed run.
TEST(StagedOutputs, AWriteCutShortLeavesWholeStepsInPlace) {
    const std::vector<int> stamps = series_stamps(8);
    const fs::path folder = scratch_folder();
    write_series(folder / "whole", stamps, 3);
    link_inputs(folder / "whole", folder / "limited", stamps);
    ASSERT_EQ(run_program(folder / "whole", dialogue(stamps.front(), 2, "out.eng")).exit_status, 0);
    StartedProgram program(folder / "limited", dialogue(stamps.front(), 2, "out.eng"), [] {
        const rlimit limit{1500, 1500};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const RunResult result = program.wait();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("write failed: File too large"), std::string::npos) << result.err;
    const std::string eng = read_file(folder / "limited" / "out.eng");
    const int lines_per_step = 1 + nf * 5;
    EXPECT_EQ((count_lines(eng) - 2) % lines_per_step, 0) << eng;
    EXPECT_GT(count_lines(eng), 2);
    EXPECT_EQ(eng, read_file(folder / "whole" / "out.eng").substr(0, eng.size()));
    EXPECT_EQ(staging_left(folder), std::vector<std::string>{});
}

}  // namespace
