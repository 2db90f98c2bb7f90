// The many-station run in one pass over the files against one dialogue run per station:
// on random series, and on the bundled example.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "support/random_series.h"

namespace {

using namespace e2e;

// The stamp of the k-th file of a 6-hour series from 98010100.
int file_stamp(int k) {
    const int hours = 6 * k;
    return 98010100 + (hours / 24) * 100 + hours % 24;
}

std::string file_name(int k) { return "rs" + std::to_string(file_stamp(k)) + "00.spc"; }

struct Answers {
    int i = 0;
    int j = 0;
    std::string depth;
    std::string boundary_depth;
    std::string azimuth;
    std::string output;
};

// Gives the generator's files their series' stamps, and moves some stations' records a
// file ahead (the station's run then skips a file, so the stations' series diverge).
std::string restamp(const std::string& contents, int k, const std::set<std::pair<int, int>>& ahead) {
    const std::string generated = std::to_string(98010100 + 6 * k);
    std::string result;
    std::size_t at = 0;
    while (at < contents.size()) {
        std::size_t end = contents.find('\n', at);
        end = end == std::string::npos ? contents.size() : end + 1;
        std::string line = contents.substr(at, end - at);
        if (line.size() >= 20 && line.compare(0, 10, "  " + generated) == 0) {
            const std::pair<int, int> station{std::atoi(line.substr(10, 5).c_str()),
                                              std::atoi(line.substr(15, 5).c_str())};
            line.replace(2, 8, std::to_string(file_stamp(ahead.count(station) != 0 ? k + 1 : k)));
        }
        result += line;
        at = end;
    }
    return result;
}

using SeriesFiles = std::vector<std::pair<std::string, std::string>>;  // name, contents

// Runs the stations in one pass, on one job and on four, and each alone through the
// dialogue, on copies of the same files; every file left behind, the statuses and the
// failures' messages must agree, and the two passes' console text too.
void expect_one_pass_is_each_dialogue(const fs::path& root, const std::string& tag, const SeriesFiles& files,
                                      const std::vector<Answers>& stations, const std::string& start,
                                      const std::string& end) {
    const fs::path together = root / ("together" + tag);
    const fs::path together_4 = root / ("together_4_" + tag);
    const fs::path alone = root / ("alone" + tag);
    for (const fs::path& folder : {together, together_4, alone}) {
        fs::create_directories(folder);
        for (const auto& [name, contents] : files) write_file(folder / name, contents);
    }
    std::string table = "# ni nj depth boundary_depth azimuth output\n";
    for (std::size_t s = 0; s < stations.size(); ++s) {
        const Answers& a = stations[s];
        table += std::to_string(a.i) + (s % 2 == 0 ? " " : ", ") + std::to_string(a.j) + " " + a.depth + " " +
                 a.boundary_depth + " " + a.azimuth + " " + a.output + "\n";
    }
    const fs::path table_path = root / ("table" + tag);
    write_file(table_path, table);

    const std::vector<std::string> arguments = {
        "--first", files.front().first, "--start",          start, "--end", end, "--step",
        "6",       "--stations",        table_path.string()};
    std::vector<std::string> on_one = arguments;
    on_one.insert(on_one.end(), {"--jobs", "1"});
    std::vector<std::string> on_four = arguments;
    on_four.insert(on_four.end(), {"--jobs", "4"});
    const RunResult many = run_with(together, on_one);
    const RunResult many_4 = run_with(together_4, on_four);
    EXPECT_EQ(many_4.exit_status, many.exit_status);
    EXPECT_EQ(many_4.out, many.out);
    EXPECT_EQ(many_4.err, many.err);
    EXPECT_EQ(snapshot(together_4), snapshot(together));
    int expected_status = 0;
    for (const Answers& a : stations) {
        const RunResult own = run_program(alone, files.front().first + "\n" + start + "\n" + end + "\n6\n" + a.output +
                                                     "\n" + std::to_string(a.i) + "," + std::to_string(a.j) + "\n" +
                                                     a.depth + "\n" + a.boundary_depth + "\n" + a.azimuth + "\n");
        ASSERT_TRUE(own.exit_status == 0 || own.exit_status == 1) << own.err;
        if (own.exit_status == 1) {
            expected_status = 1;
            // The command line names the file by its role where the dialogue names its channel.
            std::string message = own.err.substr(own.err.find(": ") + 2);
            if (const std::size_t channel = message.find("channel 11, file "); channel != std::string::npos) {
                message.replace(channel, 17, "time-step file ");
            }
            const std::string named = "stationspec: station " + std::to_string(a.i) + "," + std::to_string(a.j) + " (" +
                                      a.output + "): " + message;
            EXPECT_NE(many.err.find(named), std::string::npos) << named << "\nin\n" << many.err;
        }
    }
    EXPECT_EQ(many.exit_status, expected_status) << many.err;
    EXPECT_EQ(snapshot(together), snapshot(alone));
}

TEST(SeriesRun, EachStationsFilesAreItsOwnDialogueRunsOnRandomSeries) {
    std::mt19937_64 random(20240613);
    const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const fs::path root = scratch_folder();
    for (int trial = 0; trial < 14; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        stationspec::testing::SeriesShape shape;
        shape.files = between(1, 6);
        shape.malformed_row = 0.006;
        shape.malformed_header = 0.03;
        const stationspec::testing::RandomSeries series = stationspec::testing::random_series(random, shape);

        SeriesFiles files;
        for (int k = 0; k < int(series.files.size()); ++k) {
            std::set<std::pair<int, int>> ahead;
            for (const stationspec::testing::SeriesStation& station : series.stations) {
                if (between(0, 9) == 0) ahead.insert({station.i, station.j});
            }
            files.emplace_back(file_name(k), restamp(series.files[std::size_t(k)], k, ahead));
        }

        // Some stations twice (with other answers), now and then one in no file.
        std::vector<Answers> stations(std::size_t(between(1, 20)));
        for (std::size_t s = 0; s < stations.size(); ++s) {
            Answers& a = stations[s];
            const stationspec::testing::SeriesStation& pick =
                series.stations[std::size_t(between(0, int(series.stations.size()) - 1))];
            a.i = between(0, 30) == 0 ? 999 : pick.i;
            a.j = pick.j;
            a.depth = std::to_string(between(2, 40)) + ".5";
            a.boundary_depth = between(0, 2) == 0 ? "0" : std::to_string(between(5, 60));
            a.azimuth = between(0, 2) == 0 ? "0" : std::to_string(between(1, 359));
            a.output = "s" + std::to_string(s) + ".eng";
        }
        const std::vector<int> stamps = {0, file_stamp(1), file_stamp(2), 99999999};
        const std::string start = std::to_string(stamps[std::size_t(between(0, 2))]);
        std::string end = std::to_string(between(0, 1) == 0 ? 99999999 : file_stamp(between(0, 4)));
        // The command line refuses a window that ends before it starts.
        if (std::stoi(end) < std::stoi(start)) end = "99999999";
        expect_one_pass_is_each_dialogue(root, std::to_string(trial), files, stations, start, end);
    }
}

// A table of hundreds of stations, enough that the scans leave the stations' rows in the
// files for the stations to convert, on one job and on four, against the same stations in
// tables too small for that: every file left behind must agree, and the two passes' console.
TEST(SeriesRun, HundredsOfStationsInOnePassAreThoseOfSmallerTables) {
    std::mt19937_64 random(20270104);
    const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const fs::path root = scratch_folder();
    constexpr int stations = 600, groups = 3;
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        stationspec::testing::SeriesShape shape;
        shape.files = between(2, 5);
        shape.stations = 24;
        const stationspec::testing::RandomSeries series = stationspec::testing::random_series(random, shape);
        SeriesFiles files;
        for (int k = 0; k < int(series.files.size()); ++k)
            files.emplace_back(file_name(k), restamp(series.files[std::size_t(k)], k, {}));

        std::vector<std::string> lines;
        for (int s = 0; s < stations; ++s) {
            const stationspec::testing::SeriesStation& pick =
                series.stations[std::size_t(between(0, int(series.stations.size()) - 1))];
            lines.push_back(std::to_string(pick.i) + " " + std::to_string(pick.j) + " " +
                            std::to_string(between(2, 40)) + ".5 " +
                            (between(0, 2) == 0 ? "0" : std::to_string(between(5, 60))) + " " +
                            std::to_string(between(0, 359)) + " o" + std::to_string(s) + ".eng\n");
        }
        const auto folder_with_files = [&](const std::string& name) {
            const fs::path folder = root / (name + std::to_string(trial));
            fs::create_directories(folder);
            for (const auto& [file, contents] : files) write_file(folder / file, contents);
            return folder;
        };
        const auto run_table = [&](const fs::path& folder, int first, int count, const std::string& jobs) {
            std::string table;
            for (int s = first; s < first + count; ++s) table += lines[std::size_t(s)];
            const fs::path table_path = root / ("table" + std::to_string(trial) + "-" + std::to_string(first));
            write_file(table_path, table);
            return run_with(folder, {"--first", files.front().first, "--step", "6", "--stations", table_path.string(),
                                     "--jobs", jobs});
        };
        const fs::path on_one = folder_with_files("one");
        const fs::path on_four = folder_with_files("four");
        const fs::path in_groups = folder_with_files("groups");
        const RunResult one = run_table(on_one, 0, stations, "1");
        const RunResult four = run_table(on_four, 0, stations, "4");
        ASSERT_TRUE(one.exit_status == 0 || one.exit_status == 1) << one.err.substr(0, 2000);
        EXPECT_EQ(four.exit_status, one.exit_status);
        EXPECT_EQ(four.out, one.out);
        EXPECT_EQ(four.err, one.err);
        EXPECT_EQ(snapshot(on_four), snapshot(on_one));
        int status = 0;
        for (int g = 0; g < groups; ++g) {
            status = std::max(status, run_table(in_groups, g * stations / groups, stations / groups, "2").exit_status);
        }
        EXPECT_EQ(status, one.exit_status);
        EXPECT_EQ(snapshot(in_groups), snapshot(on_one));
    }
}

// Two stations whose series part (one record stamped a step ahead) meet again at a file
// whose header leaves its counts null: each reads it with the counts it carries, 3 by 2
// and 2 by 2, so its rows split into records differently.
TEST(SeriesRun, StationsThatMeetAgainReadNullCountsWithTheirOwn) {
    const std::string header_2 = "2 2\n7 8 0.5\n0. 0. 270. 0.\n0.05 0.1\n";
    const std::string header_3 = "3 2\n7 8 0.5\n0. 0. 280. 0.\n0.05 0.1 0.2\n";
    const std::string nulls = "/\n7 8 0.5\n0. 0. , 0.\n/\n";
    const auto record = [](int stamp, int i) {
        return "  " + std::to_string(stamp) + "  " + std::to_string(i) + "   11    1.0    5.0   90.0\n";
    };
    const SeriesFiles files = {
        {file_name(0),
         header_2 + record(file_stamp(0), 101) + "1 2\n3 4\n" + record(file_stamp(1), 102) + "5 6\n7 8\n"},
        {file_name(1), header_3 + record(file_stamp(1), 101) + "1 1\n2 2\n3 3\n"},
        {file_name(2),
         nulls + record(file_stamp(2), 101) + "4 , \n5 5\n6 6\n" + record(file_stamp(2), 102) + "7 7\n8 8\n9 9\n"},
    };
    std::vector<Answers> stations = {{101, 11, "20", "10", "190", "a.eng"}, {102, 11, "15", "0", "0", "b.eng"}};
    expect_one_pass_is_each_dialogue(scratch_folder(), "", files, stations, "0", "99999999");
}

TEST(SeriesRun, OneStationByOptionsWritesTheBundledDialoguesFiles) {
    const fs::path root = scratch_folder();
    const fs::path dialogue = copy_example(root / "dialogue");
    const RunResult asked = run_program(dialogue, read_file(examples() / "answers.txt"));
    ASSERT_EQ(asked.exit_status, 0) << asked.err;

    const fs::path options = copy_example(root / "options");
    const RunResult given =
        run_with(options, {"--first", "sjcspc199801010000.spc", "--start", "0", "--end", "99999999", "--step", "6",
                           "--station", "118,11", "--depth", "20", "--boundary-depth", "10", "--azimuth", "190",
                           "--output", "out/example.eng"});
    ASSERT_EQ(given.exit_status, 0) << given.err;
    EXPECT_EQ(snapshot(options), snapshot(dialogue));
    EXPECT_EQ(given.err, "");
    // Without -v only the end and the total, in plain lines ending in LF alone.
    EXPECT_EQ(given.out,
              "out/example.eng: 4 time steps, file sjcspc199801020000.spc missing\n"
              "1 station, 4 time steps, 4 files, 0.9 MB in T s\n");
}

TEST(SeriesRun, TheBundledStationsTable) {
    const fs::path root = scratch_folder();
    const fs::path folder = copy_example(root / "table");
    const RunResult run = run_with(folder, {"--first", "sjcspc199801010000.spc", "--step", "6", "--stations",
                                            (examples() / "stations.txt").string(), "-v"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const fs::path dialogue = copy_example(root / "dialogue");
    ASSERT_EQ(run_program(dialogue, read_file(examples() / "answers.txt")).exit_status, 0);
    for (const char* extension : {".eng", ".txt", ".dat"}) {
        EXPECT_EQ(read_file(folder / "out" / (std::string("example") + extension)),
                  read_file(dialogue / "out" / (std::string("example") + extension)));
    }
    // With -v, each name once, however many stations go on to it.
    std::size_t shown = 0;
    for (std::size_t at = run.out.find("sjcspc199801010600.spc"); at != std::string::npos;
         at = run.out.find("sjcspc199801010600.spc", at + 1)) {
        ++shown;
    }
    EXPECT_EQ(shown, 1u);
}

}  // namespace
