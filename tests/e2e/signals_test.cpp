// Signals during a run: the ones a failed write raises end it as a failed write does, with
// a message and status 1; a stop by SIGTERM or SIGINT leaves each file holding whole time
// steps and ends with a message and the signal's conventional status.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

std::string step_file_name(int stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "st19%08d00.spc", stamp);
    return name;
}

const std::vector<int> stamps = {80010100, 80010106, 80010112, 80010118, 80010200, 80010206};

std::string answers() { return step_file_name(stamps.front()) + "\n0\n99999999\n6\nout.eng\n2 3\n20\n0\n0\n"; }

bool says(const RunResult& result, std::initializer_list<std::string> parts) {
    return std::all_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return result.err.find(part) != std::string::npos; });
}

TEST(WriteSignals, AFileSizeLimitOrAClosedPipeEndTheRunWithAMessageNeverBySignal) {
    const std::vector<double> frequencies = {0.05, 0.10, 0.15};
    struct Case {
        const char* what;
        std::function<void()> in_child;
        std::vector<std::string> said;
    } cases[] = {
        {"a file size limit below the model spectrum file's size",
         [] {
             const rlimit limit{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         {"write failed: File too large", "channel 18, file \"out.eng\""}},
        {"standard output a pipe that nobody reads",
         [] {
             int ends[2];
             if (::pipe(ends) != 0) ::_exit(126);
             ::close(ends[0]);
             ::dup2(ends[1], STDOUT_FILENO);
             ::close(ends[1]);
         },
         {"write failed: Broken pipe", "channel 6, standard output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder();
        for (int stamp : stamps) {
            write_file(
                folder / step_file_name(stamp),
                spectrum_file(3, 35, 270.0, frequencies,
                              {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35), record(stamp, 4, 4, 3, 35)}));
        }
        StartedProgram program(folder, answers(), c.in_child);
        const RunResult result = program.wait();
        EXPECT_EQ(program.killed_by(), 0);
        EXPECT_EQ(result.exit_status, 1);
        for (const std::string& part : c.said) EXPECT_TRUE(says(result, {part})) << result.err;
        if (fs::exists(folder / "out.dat")) {
            // every time step flushed before the failed write is kept
            const std::string series = read_file(folder / "out.dat");
            EXPECT_GE(count_lines(series), 3);
            EXPECT_TRUE(series.ends_with("\r\n"));
        }
    }
}

// A series of the largest usual grid, 50 frequencies by 400 directions: a time step's
// record group is far beyond one write buffer. The station comes after a few dozen others
// in each file, so that every step spends a while reading too.
constexpr int nf = 50;
constexpr int nd = 400;
constexpr int stations_per_file = 200;
constexpr int target_position = 30;
constexpr int lines_per_row = (nd + 6) / 7;
constexpr int lines_per_group = 1 + nf * lines_per_row;
constexpr int eng_header_lines = 1 + (nf + 9) / 10;

void write_large_series(const fs::path& folder) {
    std::string frequencies;
    for (int f = 1; f <= nf; ++f) frequencies += " " + std::to_string(0.03 + 0.01 * f).substr(0, 6);
    std::string rows;
    for (int f = 1; f <= nf; ++f) {
        for (int d = 1; d <= nd; ++d) rows += (d >= 180 && d <= 190) ? " 0.25" : " 0";
        rows += "\n";
    }
    for (int stamp : stamps) {
        std::string text = std::to_string(nf) + " " + std::to_string(nd) +
                           "\n1 2 3.5\n  -19.1649   18.1253  270.0000    4.7130\n" + frequencies + "\n";
        for (int k = 0; k < stations_per_file; ++k) {
            const bool target = k == target_position;
            text += record_header(stamp, target ? 2 : 1, target ? 3 : 10 + k) + "\n" + rows;
        }
        write_file(folder / step_file_name(stamp), text);
    }
}

// The whole time steps in each output file, or -1 where one holds part of a step.
struct StepsHeld {
    int eng = -1;
    int txt = -1;
    int dat = -1;
};

int whole_steps(const std::string& text, int header_lines, int lines_per_step) {
    if (!text.empty() && !text.ends_with("\r\n")) return -1;
    const int lines = count_lines(text) - header_lines;
    if (lines < 0 || lines % lines_per_step != 0) return -1;
    return lines / lines_per_step;
}

StepsHeld steps_held(const fs::path& folder) {
    return {whole_steps(read_file(folder / "out.eng"), eng_header_lines, lines_per_group),
            whole_steps(read_file(folder / "out.txt"), 2, 1), whole_steps(read_file(folder / "out.dat"), 0, 1)};
}

bool no_outputs(const fs::path& folder) {
    return !fs::exists(folder / "out.eng") && !fs::exists(folder / "out.txt") && !fs::exists(folder / "out.dat");
}

TEST(StopSignals, AStopAtAnyMomentLeavesEveryFileHoldingWholeTimeSteps) {
    const fs::path series = scratch_folder();
    write_large_series(series / "input");
    auto fresh_run_folder = [&](int n) {
        const fs::path folder = series / ("run" + std::to_string(n));
        fs::create_directories(folder);
        for (int stamp : stamps)
            fs::create_symlink(series / "input" / step_file_name(stamp), folder / step_file_name(stamp));
        return folder;
    };

    // An undisturbed run gives the length of the window that the stops are spread over.
    const fs::path whole_run = fresh_run_folder(0);
    const auto started = Clock::now();
    const RunResult undisturbed = StartedProgram(whole_run, answers()).wait();
    const auto run_length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    ASSERT_EQ(undisturbed.exit_status, 0) << undisturbed.err;
    const StepsHeld all = steps_held(whole_run);
    ASSERT_EQ(all.eng, int(stamps.size()));
    ASSERT_EQ(all.txt, int(stamps.size()));
    ASSERT_EQ(all.dat, int(stamps.size()));

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", undisturbed run " + std::to_string(run_length.count()) + " us");
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay_us(0, run_length.count());
    struct Stop {
        int signal_number;
        bool after_first_step;  // sent once the series file holds a step, rather than after a random delay
    };
    std::vector<Stop> stops(10, Stop{SIGTERM, false});
    stops.push_back({SIGINT, false});
    stops.push_back({SIGTERM, true});
    stops.push_back({SIGINT, true});
    stops.push_back({SIGHUP, true});
    // The program shows each next file's name once it has written a step. A stop meant for
    // the middle of the run holds it there: its standard output is a pipe left with room for
    // what it shows before the second file's name only, so the run cannot end before the stop
    // is sent; the pipe is drained once it is.
    const std::size_t shown_before_gate = undisturbed.out.find(step_file_name(stamps[1]));
    ASSERT_NE(shown_before_gate, std::string::npos) << undisturbed.out;
    for (std::size_t n = 0; n < stops.size(); ++n) {
        const Stop stop = stops[n];
        const fs::path folder = fresh_run_folder(int(n) + 1);
        std::optional<OutputGate> gate;
        if (stop.after_first_step) gate.emplace(shown_before_gate - 1);
        StartedProgram program(folder, answers(), gate ? gate->in_child() : std::function<void()>{});
        if (gate) gate->close_writing_end();
        long waited_us = 0;
        if (stop.after_first_step) {
            // The series file is staged beside its name until the run ends or stops; a run
            // that fails first is told by the checks below.
            const auto give_up = Clock::now() + std::chrono::seconds(30);
            while (count_lines(read_file(folder / ".out.dat.part")) == 0 && Clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        } else {
            waited_us = delay_us(random);
            std::this_thread::sleep_for(std::chrono::microseconds(waited_us));
        }
        ::kill(program.pid(), stop.signal_number);
        std::thread drain;
        if (gate) drain = std::thread([&] { static_cast<void>(gate->drain()); });
        const RunResult result = program.wait();
        if (drain.joinable()) drain.join();
        SCOPED_TRACE("run " + std::to_string(n) + ", stopped after " + std::to_string(waited_us) + " us");

        if (program.killed_by() != 0) {
            // Stopped before any output file was opened, or after the last was closed.
            EXPECT_EQ(program.killed_by(), stop.signal_number);
            EXPECT_FALSE(stop.after_first_step);
            if (!no_outputs(folder)) {
                const StepsHeld held = steps_held(folder);
                EXPECT_EQ(held.eng, int(stamps.size()));
                EXPECT_EQ(held.txt, int(stamps.size()));
                EXPECT_EQ(held.dat, int(stamps.size()));
            }
            continue;
        }
        const StepsHeld held = steps_held(folder);
        EXPECT_GE(held.eng, 0) << "the model spectrum file holds part of a time step";
        EXPECT_GE(held.txt, 0) << "the spectral table holds part of a time step";
        EXPECT_GE(held.dat, 0) << "the series file holds part of a time step";
        EXPECT_EQ(held.txt, held.eng);
        EXPECT_EQ(held.dat, held.eng);
        if (result.exit_status == 0 && !stop.after_first_step) {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(held.eng, int(stamps.size()));
        } else {
            EXPECT_EQ(result.exit_status, 128 + stop.signal_number) << result.err;
            const std::string name = stop.signal_number == SIGINT   ? "SIGINT"
                                     : stop.signal_number == SIGHUP ? "SIGHUP"
                                                                    : "SIGTERM";
            // a stop during the last step is taken after it, so every step may be there
            EXPECT_TRUE(result.err.starts_with("stationspec: interrupted by " + name)) << result.err;
        }
        // the steps kept are the undisturbed run's
        EXPECT_EQ(read_file(folder / "out.dat"),
                  read_file(whole_run / "out.dat").substr(0, read_file(folder / "out.dat").size()));
    }
}

}  // namespace

namespace {

// A folder of the many-station runs: the series' files linked in, and a table of three
// stations a, b and c.
fs::path station_run_folder(const fs::path& series, int n) {
    const fs::path folder = series / ("run" + std::to_string(n));
    fs::create_directories(folder);
    for (int stamp : stamps)
        fs::create_symlink(series / "input" / step_file_name(stamp), folder / step_file_name(stamp));
    write_file(folder / "stations", "2 3 20 0 0 a.eng\n1 10 15 30 0 b.eng\n1 199 25 0 120 c.eng\n");
    return folder;
}

// An undisturbed many-station run (whole checks its folder), then trials of the same run,
// each stopped by SIGTERM at a random moment within the undisturbed run's length (stopped
// checks each against the undisturbed run's folder).
void stop_at_random_moments(const fs::path& series, const std::vector<std::string>& arguments, int trials,
                            const std::function<void(const fs::path& whole_run)>& whole,
                            const std::function<void(const fs::path& whole_run, const fs::path& folder,
                                                     const StartedProgram& program, const RunResult& result)>& stopped,
                            const std::function<void()>& in_child = {}) {
    const fs::path whole_run = station_run_folder(series, 0);
    const auto started = Clock::now();
    const RunResult undisturbed = StartedProgram(whole_run, "", in_child, arguments).wait();
    const auto run_length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    ASSERT_EQ(undisturbed.exit_status, 0) << undisturbed.err;
    whole(whole_run);
    if (::testing::Test::HasFatalFailure()) return;

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", undisturbed run " + std::to_string(run_length.count()) + " us");
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay_us(0, run_length.count());
    for (int n = 0; n < trials; ++n) {
        const fs::path folder = station_run_folder(series, n + 1);
        StartedProgram program(folder, "", in_child, arguments);
        const long waited_us = delay_us(random);
        std::this_thread::sleep_for(std::chrono::microseconds(waited_us));
        ::kill(program.pid(), SIGTERM);
        const RunResult result = program.wait();
        SCOPED_TRACE("run " + std::to_string(n) + ", stopped after " + std::to_string(waited_us) + " us");
        stopped(whole_run, folder, program, result);
    }
}

// A stop sent to a run of three stations on four jobs: the run takes it between passes
// over the files, so every station's files hold the same whole time steps. Under a tight
// descriptor limit the files are opened for each write, and their steps held back between
// writes: the stop finds them all the same.
void stop_many_station_run(const std::function<void()>& in_child) {
    const fs::path series = scratch_folder();
    write_large_series(series / "input");
    const std::vector<std::string> names = {"a", "b", "c"};
    const std::vector<std::string> arguments = {
        "--first", step_file_name(stamps.front()), "--step", "6", "--stations", "stations", "--jobs", "4"};
    auto steps_of = [&](const fs::path& folder, const std::string& name) {
        return StepsHeld{whole_steps(read_file(folder / (name + ".eng")), eng_header_lines, lines_per_group),
                         whole_steps(read_file(folder / (name + ".txt")), 2, 1),
                         whole_steps(read_file(folder / (name + ".dat")), 0, 1)};
    };

    const auto whole = [&](const fs::path& whole_run) {
        for (const std::string& name : names) ASSERT_EQ(steps_of(whole_run, name).dat, int(stamps.size())) << name;
    };
    stop_at_random_moments(
        series, arguments, 8, whole,
        [&](const fs::path& whole_run, const fs::path& folder, const StartedProgram& program, const RunResult& result) {
            if (program.killed_by() != 0) {
                // Stopped before the run began to hold stops (nothing was written), or after it
                // let them go with every file closed and whole.
                EXPECT_EQ(program.killed_by(), SIGTERM);
                for (const std::string& name : names) {
                    if (!fs::exists(folder / (name + ".eng"))) continue;
                    EXPECT_EQ(read_file(folder / (name + ".dat")), read_file(whole_run / (name + ".dat"))) << name;
                    EXPECT_EQ(steps_of(folder, name).eng, int(stamps.size())) << name;
                }
                return;
            }
            const int steps = steps_of(folder, "a").dat;
            for (const std::string& name : names) {
                const StepsHeld held = steps_of(folder, name);
                EXPECT_GE(held.eng, 0) << name;
                EXPECT_EQ(held.eng, steps) << name;
                EXPECT_EQ(held.txt, steps) << name;
                EXPECT_EQ(held.dat, steps) << name;
                const std::string dat = read_file(folder / (name + ".dat"));
                EXPECT_EQ(dat, read_file(whole_run / (name + ".dat")).substr(0, dat.size())) << name;
            }
            if (result.exit_status == 0) {
                EXPECT_EQ(steps, int(stamps.size()));
            } else {
                EXPECT_EQ(result.exit_status, 143) << result.err;
                EXPECT_TRUE(result.err.starts_with("stationspec: interrupted by SIGTERM")) << result.err;
            }
        },
        in_child);
}

TEST(StopSignals, AStopToAManyStationRunLeavesEveryStationsFilesHoldingTheSameWholeSteps) { stop_many_station_run({}); }

TEST(StopSignals, AStopToAManyStationRunWithItsStepsHeldBackLeavesTheSameWholeSteps) {
    stop_many_station_run([] {
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
}

}  // namespace

namespace {

// The time steps ncdump finds in a NetCDF file: the length of its time dimension.
int netcdf_steps(const fs::path& nc) {
    const fs::path dump = nc.string() + ".header";
    if (std::system(("ncdump -h '" + nc.string() + "' > '" + dump.string() + "' 2>/dev/null").c_str()) != 0) return -1;
    const std::string text = read_file(dump);
    const std::size_t at = text.find("time = UNLIMITED ; // (");
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + 23);
}

// A stop sent to a many-station run with NetCDF outputs: each station's NetCDF file holds
// the same whole steps as its three files, whenever the stop comes.
TEST(StopSignals, AStopLeavesEachNetcdfOutputWithTheStepsOfItsThreeFiles) {
#if !STATIONSPEC_NETCDF
    GTEST_SKIP() << "this build has no NetCDF module";
#endif
    if (std::system("command -v ncdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "ncdump is not installed";
    const fs::path series = scratch_folder();
    write_large_series(series / "input");
    const std::vector<std::string> names = {"a", "b", "c"};
    const std::vector<std::string> arguments = {
        "--first", step_file_name(stamps.front()), "--step", "6", "--stations", "stations", "--jobs", "4", "--netcdf"};
    const auto whole = [&](const fs::path& whole_run) {
        for (const std::string& name : names) ASSERT_EQ(netcdf_steps(whole_run / (name + ".nc")), int(stamps.size()));
    };
    stop_at_random_moments(
        series, arguments, 4, whole,
        [&](const fs::path&, const fs::path& folder, const StartedProgram&, const RunResult& result) {
            for (const std::string& name : names) {
                if (!fs::exists(folder / (name + ".dat"))) {
                    EXPECT_FALSE(fs::exists(folder / (name + ".nc"))) << name;
                    continue;
                }
                const int steps = whole_steps(read_file(folder / (name + ".dat")), 0, 1);
                EXPECT_EQ(netcdf_steps(folder / (name + ".nc")), steps) << name << ": " << result.err;
            }
        });
}

}  // namespace
