// --dry-run: the run's checks, then the files it would read, the stations and their
// outputs on standard output; nothing is written, whatever the checks find.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace e2e;

const std::vector<std::string> first_four = {"sjcspc199801010000.spc", "sjcspc199801010600.spc",
                                             "sjcspc199801011200.spc", "sjcspc199801011800.spc"};

TEST(DryRun, ShowsThePredictedFilesTheStationsAndTheirOutputsAndWritesNothing) {
    const fs::path folder = copy_example(scratch_folder(), {"stations.txt"});
    const auto before = snapshot(folder);
    const RunResult shown = run_with(folder, {"--first", first_four[0], "--step", "6", "--stations", "stations.txt",
                                              "--report", "r.json", "--dry-run"});
    EXPECT_EQ(shown.exit_status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out,
              "dry run: nothing is written\n"
              "4 files predicted, the first and the names after it that exist:\n"
              "  sjcspc199801010000.spc\n  sjcspc199801010600.spc\n  sjcspc199801011200.spc\n"
              "  sjcspc199801011800.spc\n"
              "3 stations:\n"
              "  118,11: depth 20 m, boundary depth 10 m, azimuth 190; writes out/example.eng, out/example.txt, "
              "out/example.dat\n"
              "  105,11: depth 15 m, boundary depth 10 m, azimuth 190; writes out/north.eng, out/north.txt, "
              "out/north.dat\n"
              "  130,11: depth 12 m, boundary depth 0 m, azimuth 0; writes out/south.eng, out/south.txt, "
              "out/south.dat\n"
              "report: r.json\n");
    EXPECT_EQ(snapshot(folder), before);

    // The window's end ends the prediction too, after the first name beyond it, which the
    // run reads to find that the window has ended; a list is shown as given.
    const RunResult windowed =
        run_with(folder, {"--first", first_four[0], "--step", "6", "--end", "98010106", "--station", "118,11",
                          "--depth", "20", "--output", "a.eng", "--dry-run"});
    EXPECT_EQ(windowed.exit_status, 0) << windowed.err;
    EXPECT_NE(windowed.out.find("3 files predicted, the first and the names after it that exist:\n"
                                "  sjcspc199801010000.spc\n  sjcspc199801010600.spc\n  sjcspc199801011200.spc\n"
                                "1 station:\n"),
              std::string::npos)
        << windowed.out;
    const RunResult listed = run_with(folder, {"--files", first_four[2], first_four[0], "--step", "6", "--station",
                                               "118,11", "--depth", "20", "--output", "a.eng", "--dry-run"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_NE(listed.out.find("2 files of the list:\n  sjcspc199801011200.spc\n  sjcspc199801010000.spc\n"),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(snapshot(folder), before);
}

// Each refusal the run would make before it writes, with the run's status: the command
// line's (2), and the run's own checks of its files (1), after which the plan is shown.
TEST(DryRun, EndsWithTheRefusalTheRunWouldMake) {
    const fs::path folder = copy_example(scratch_folder(), {"stations.txt"});
    const auto before = snapshot(folder);
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"--files", first_four[0], "sjcspc199801020000.spc"},
         2,
         "stationspec: --files: time-step file 2 of the list, \"sjcspc199801020000.spc\", does not exist"},
        {{"--first", "sjcspc199701010000.spc"},
         1,
         "stationspec: cannot open the first time-step file \"sjcspc199701010000.spc\""},
        {{"--files", first_four[0], first_four[1], "--report", first_four[1]},
         2,
         "stationspec: --report \"sjcspc199801010600.spc\" would overwrite the time-step file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (const char* word :
             {"--step", "6", "--station", "118,11", "--depth", "20", "--output", "a.eng", "--dry-run"})
            arguments.emplace_back(word);
        const RunResult refused = run_with(folder, arguments);
        EXPECT_EQ(refused.exit_status, c.status) << c.err;
        EXPECT_TRUE(refused.err.starts_with(c.err)) << refused.err;
        EXPECT_EQ(refused.out.empty(), c.status == 2) << refused.out;
    }
    // An output that is a later file of the list: the run fails as it comes to it.
    const RunResult later = run_with(folder, {"--files", first_four[0], first_four[1], "--step", "6", "--station",
                                              "118,11", "--depth", "20", "--output", first_four[1], "--dry-run"});
    EXPECT_EQ(later.exit_status, 1);
    EXPECT_NE(later.err.find("would overwrite"), std::string::npos) << later.err;
    // Every refusal at once, each on its line, with the first one's status: an output folder
    // that is not there, and two outputs that are later files of the list.
    write_file(folder / "two.txt", "118 11 20 10 190 " + first_four[1] + "\n118 11 20 10 190 gone/b.eng\n" +
                                       "130 11 20 10 190 " + first_four[2] + "\n");
    const RunResult all = run_with(folder, {"--files", first_four[0], first_four[1], first_four[2], "--step", "6",
                                            "--stations", "two.txt", "--dry-run"});
    EXPECT_EQ(all.exit_status, 2);
    EXPECT_NE(all.out.find("3 stations:\n"), std::string::npos) << all.out;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> each;
        for (std::size_t at = 0, end; (end = all.err.find('\n', at)) != std::string::npos; at = end + 1)
            each.push_back(all.err.substr(at, end - at));
        return each;
    }();
    ASSERT_EQ(lines.size(), 3u) << all.err;
    EXPECT_NE(lines[0].find("gone"), std::string::npos) << all.err;
    for (std::size_t k : {1u, 2u}) {
        EXPECT_TRUE(lines[k].starts_with("stationspec: ")) << all.err;
        EXPECT_NE(lines[k].find("would overwrite"), std::string::npos) << all.err;
    }
    EXPECT_NE(all.err.find(first_four[1]), std::string::npos) << all.err;
    EXPECT_NE(all.err.find(first_four[2]), std::string::npos) << all.err;
    fs::remove(folder / "two.txt");
    const RunResult with_list = run_with(folder, {"--list", first_four[0], "--dry-run"});
    EXPECT_EQ(with_list.exit_status, 2);
    EXPECT_EQ(snapshot(folder), before);
}

}  // namespace
