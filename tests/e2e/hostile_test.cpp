// Hostile runs, as a careless script or scheduler makes them: closed standard streams, a
// hang-up, lists naming files that are not there, names too long to stage. Each row checks
// that no input changed, the status, the message naming the file, and that the outputs
// are untouched or hold whole time steps, those of an undisturbed run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

std::string step_name(int stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "hs19%08d00.spc", stamp);
    return name;
}

// Six days, four steps a day: long enough for a signal to fall inside the run.
const std::vector<int> stamps = [] {
    std::vector<int> all;
    for (int day = 1; day <= 6; ++day) {
        for (int hour = 0; hour < 24; hour += 6) all.push_back(80010000 + day * 100 + hour);
    }
    return all;
}();

void write_series(const fs::path& folder) {
    const std::vector<double> frequencies = {0.05, 0.10, 0.15};
    for (int stamp : stamps) {
        write_file(folder / step_name(stamp),
                   spectrum_file(3, 35, 270.0, frequencies,
                                 {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35, 0.7, 20)}));
    }
    write_file(folder / "stations", "2 3 20 0 0 out.eng\n1 1 15 0 0 far.eng\n");
}

std::vector<std::string> one_station(std::vector<std::string> series) {
    for (const char* word : {"--step", "6", "--station", "2,3", "--depth", "20", "--output", "out.eng"})
        series.emplace_back(word);
    return series;
}

std::vector<std::string> listed(std::size_t steps) {
    std::vector<std::string> series = {"--files"};
    for (std::size_t k = 0; k < steps; ++k) series.push_back(step_name(stamps[k]));
    return series;
}

const std::vector<std::string> output_names = {"out.eng", "out.txt", "out.dat", "far.eng", "far.txt", "far.dat"};

constexpr int none = -1;
constexpr int some = -2;
const int all = int(stamps.size());

struct HostileRun {
    const char* what;
    std::vector<std::string> arguments;  // none: the dialogue, answering `answers`
    std::string answers;
    std::function<void(const fs::path&)> prepare;  // more files in the folder, before the run
    std::function<void()> in_child;                // just before the program starts
    // A signal sent once the series file holds a step, to a run held meanwhile at its
    // console output (shown with -v) so that it surely falls inside the run; 0: none.
    int signal_inside_the_run = 0;
    int status = 0;
    std::vector<std::string> said;  // each found on standard error
    // The outputs hold this many whole steps of the undisturbed run; none: no output is
    // made; some: as many as the series file holds.
    int steps = none;
};

// The outputs of an undisturbed run of the same command line or answers, its window
// ending at the given step.
std::map<std::string, std::string> whole_outputs(const HostileRun& run, std::size_t steps) {
    const fs::path folder = scratch_folder() / ("reference" + std::to_string(steps));
    write_series(folder);
    const std::string end = std::to_string(stamps[steps - 1]);
    RunResult result;
    if (run.arguments.empty()) {
        std::string answers = run.answers;
        answers.replace(answers.find("\n99999999\n"), 10, "\n" + end + "\n");
        result = run_program(folder, answers);
    } else {
        std::vector<std::string> arguments = run.arguments;
        arguments.insert(arguments.end(), {"--end", end});
        result = run_with(folder, arguments);
    }
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::map<std::string, std::string> outputs;
    for (const std::string& name : output_names) outputs[name] = read_file(folder / name);
    return outputs;
}

void close_descriptor(int descriptor) { ::close(descriptor); }

std::vector<HostileRun> hostile_runs() {
    // Every line the console has: the next names, the ends, the progress line.
    const std::vector<std::string> chatty = [] {
        std::vector<std::string> words = listed(stamps.size());
        for (const char* word : {"--step", "6", "--stations", "stations", "-v", "--progress", "always"})
            words.emplace_back(word);
        return words;
    }();
    const std::string dialogue_answers = step_name(stamps.front()) + "\n0\n99999999\n6\nout.eng\n2 3\n20\n0\n0\n";
    return {
        // The first files a run opens would take a closed descriptor, and the console lines
        // meant for it would land in an output.
        {"standard input closed", chatty, "", {}, [] { close_descriptor(STDIN_FILENO); }, {}, 0, {}, all},
        {"standard output closed", chatty, "", {}, [] { close_descriptor(STDOUT_FILENO); }, {}, 0, {}, all},
        {"standard error closed", chatty, "", {}, [] { close_descriptor(STDERR_FILENO); }, {}, 0, {}, all},
        {"the dialogue with standard output closed",
         {},
         dialogue_answers,
         {},
         [] { close_descriptor(STDOUT_FILENO); },
         {},
         0,
         {},
         all},
        {"the dialogue with standard error closed",
         {},
         dialogue_answers,
         {},
         [] { close_descriptor(STDERR_FILENO); },
         {},
         0,
         {},
         all},
        // Nothing to answer with: the dialogue ends at its first question, writing nothing.
        {"the dialogue with standard input closed",
         {},
         "",
         {},
         [] { close_descriptor(STDIN_FILENO); },
         {},
         1,
         {"end-of-file during read, channel 5, console (standard input), before line 1"},
         none},
        // A closed terminal or ssh session: the run stops between steps, as for SIGTERM.
        {"SIGHUP inside the run",
         [] {
             std::vector<std::string> words = one_station(listed(stamps.size()));
             words.emplace_back("-v");
             return words;
         }(),
         "",
         {},
         {},
         SIGHUP,
         129,
         {"stationspec: interrupted by SIGHUP; the output files hold every time step completed before it"},
         some},
        // A pattern the shell found nothing for is passed on as typed: the series would end
        // there in order, as if complete.
        {"a list naming a file that is not there",
         [] {
             std::vector<std::string> words = listed(stamps.size());
             words.insert(words.begin() + 3, "hs19800107*.spc");
             return one_station(words);
         }(),
         "",
         {},
         {},
         {},
         2,
         {"--files: time-step file 3 of the list, \"hs19800107*.spc\", does not exist"},
         none},
        // A list from a pipeline: find -print0 gives NUL-separated names, and a file of the
        // list may be gone.
        {"a list file holding a NUL byte",
         one_station({"--files-from", "list"}),
         "",
         [](const fs::path& folder) {
             write_file(folder / "list", "# the series\n" + step_name(stamps[0]) + "\n" + step_name(stamps[1]) +
                                             std::string(1, '\0') + step_name(stamps[2]) + "\n");
         },
         {},
         {},
         2,
         {"--files-from \"list\", line 3: holds a NUL byte"},
         none},
        {"a list file naming a file that is not there",
         one_station({"--files-from", "list"}),
         "",
         [](const fs::path& folder) {
             write_file(folder / "list", step_name(stamps[0]) + "\n\n" + step_name(stamps[1]) + "\nhs1980*.spc\n");
         },
         {},
         {},
         2,
         {"--files-from \"list\", line 4: \"hs1980*.spc\" does not exist"},
         none},
        {"a list on standard input naming a file that is not there",
         one_station({"--files-from", "-"}),
         step_name(stamps[0]) + "\ngone.spc\n",
         {},
         {},
         {},
         2,
         {"--files-from - (standard input), line 2: \"gone.spc\" does not exist"},
         none},
        // A list's file that is no time-step file (a log copied into the archive): the station
        // fails there, keeping the whole steps before it, and the message names the file by
        // its place in the list.
        {"a list whose third file is no time-step file",
         one_station(listed(stamps.size())),
         "",
         [](const fs::path& folder) { write_file(folder / step_name(stamps[2]), "job 4411 finished\n"); },
         {},
         {},
         1,
         {"station 2,3 (out.eng): ", "time-step file 3 of the list, \"" + step_name(stamps[2]) + "\""},
         2},
        // The list of --files-from is an input too: no output or report may take its name.
        {"a report named as the list of files",
         [] {
             std::vector<std::string> words = one_station({"--files-from", "series.list"});
             words.insert(words.end(), {"--report", "series.list"});
             return words;
         }(),
         "",
         [](const fs::path& folder) { write_file(folder / "series.list", step_name(stamps[0]) + "\n"); },
         {},
         {},
         2,
         {"--report \"series.list\" would overwrite the list of files \"series.list\""},
         none},
        {"an output named as the list of files",
         {"--files-from", "series.eng", "--step", "6", "--station", "2,3", "--depth", "20", "--output", "series.eng"},
         "",
         [](const fs::path& folder) {
             write_file(folder / "series.eng", step_name(stamps[0]) + "\n" + step_name(stamps[1]) + "\n");
         },
         {},
         {},
         1,
         {"the output file \"series.eng\" is the list of files \"series.eng\" and would overwrite it"},
         none},
        // The staged name ".NAME.part" beside an output must fit within the folder's limit.
        {"an output name too long to stage beside it",
         [] {
             std::vector<std::string> words = listed(stamps.size());
             for (const char* word : {"--step", "6", "--station", "2,3", "--depth", "20", "--output"})
                 words.emplace_back(word);
             words.push_back(std::string(247, 'o') + ".eng");
             return words;
         }(),
         "",
         {},
         {},
         {},
         2,
         {"has 251 characters, which leaves no room for its staged name \".NAME.part\" within the 255"},
         none},
        {"a table's output name too long to stage beside it",
         [] {
             std::vector<std::string> words = listed(stamps.size());
             for (const char* word : {"--step", "6", "--stations", "stations"}) words.emplace_back(word);
             return words;
         }(),
         "",
         [](const fs::path& folder) {
             write_file(folder / "stations", "2 3 20 0 0 out.eng\n1 1 15 0 0 " + std::string(250, 'f') + ".eng\n");
         },
         {},
         {},
         2,
         {"stations, line 2", "which leaves no room for its staged name"},
         none},
    };
}

void PrintTo(const HostileRun& run, std::ostream* out) { *out << run.what; }

class HostileRuns : public testing::TestWithParam<HostileRun> {};

TEST_P(HostileRuns, LeaveTheInputsAsTheyWereAndTheOutputsWholeOrUntouched) {
    const HostileRun& run = GetParam();
    const fs::path scratch = scratch_folder();
    const fs::path folder = scratch / "run";
    write_series(folder);
    if (run.prepare) run.prepare(folder);
    const std::map<std::string, std::string> inputs = snapshot(folder);
    std::optional<OutputGate> gate;
    if (run.signal_inside_the_run != 0) {
        // The run shows each next file's name once it has taken a step: the gate takes what
        // comes before the first such name.
        const fs::path reference = scratch / "undisturbed";
        write_series(reference);
        const std::string shown = run_with(reference, run.arguments).out;
        const std::size_t first_name = shown.find(step_name(stamps[1]));
        ASSERT_NE(first_name, std::string::npos) << shown;
        gate.emplace(first_name);
    }
    StartedProgram program(folder, run.answers, gate ? gate->in_child() : run.in_child, run.arguments);
    std::thread drain;
    if (gate) {
        gate->close_writing_end();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (read_file(folder / ".out.dat.part").empty() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_FALSE(read_file(folder / ".out.dat.part").empty()) << "the run held at its output wrote no step";
        ::kill(program.pid(), run.signal_inside_the_run);
        drain = std::thread([&] { static_cast<void>(gate->drain()); });
    }
    const RunResult result = program.wait();
    if (drain.joinable()) drain.join();
    const int killed_by = program.killed_by();
    EXPECT_EQ(killed_by, 0);
    EXPECT_EQ(result.exit_status, run.status) << result.err;
    for (const std::string& part : run.said) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;

    std::map<std::string, std::string> after = snapshot(folder);
    for (const auto& [name, content] : inputs) EXPECT_EQ(after[name], content) << name << " changed";
    if (run.steps == none) {
        for (const std::string& name : output_names) EXPECT_FALSE(fs::exists(folder / name)) << name;
    } else {
        const std::string& series = after["out.dat"];
        const int held = run.steps == some ? int(std::count(series.begin(), series.end(), '\n')) : run.steps;
        ASSERT_GT(held, 0);
        const std::map<std::string, std::string> whole = whole_outputs(run, std::size_t(held));
        for (const std::string& name : output_names) EXPECT_EQ(after[name], whole.at(name)) << name;
    }
    // Nothing else is left behind: no staged file, no lock.
    for (const auto& [name, content] : after) {
        const bool output = std::find(output_names.begin(), output_names.end(), name) != output_names.end();
        EXPECT_TRUE(inputs.contains(name) || output) << name << " left behind";
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Probes, HostileRuns, testing::ValuesIn(hostile_runs()),
                         [](const testing::TestParamInfo<HostileRun>& row) {
                             std::string name;
                             for (const char* c = row.param.what; *c != 0; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });
