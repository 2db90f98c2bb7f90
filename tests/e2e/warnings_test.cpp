// The warnings a run ends with: each station's own up to 20 stations, or with -v; beyond,
// counted by kind with the first five stations named; the report keeps every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// A table of stations at one grid point, each shallower than its boundary, so that the
// depth transform adds energy to each.
void write_run(const fs::path& folder, int stations) {
    fs::create_directories(folder / "out");
    write_file(folder / "st9801010000.spc",
               spectrum_file(3, 35, 270.0, {0.05, 0.10, 0.15}, {record(98010100, 1, 1, 3, 35, 0.5, 20)}));
    std::string table;
    for (int k = 1; k <= stations; ++k) table += "1 1 5 10 0 out/s" + std::to_string(k) + ".eng\n";
    write_file(folder / "stations.txt", table);
}

std::string label(int k) { return "station 1,1 (out/s" + std::to_string(k) + ".eng)"; }

std::size_t lines_of(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

TEST(RunWarnings, BeyondTwentyStationsCountedByKindWithTheFirstFiveNamed) {
    const std::string own =
        ": warning: the station depth 5 m is shallower than the boundary depth 10 m, so the depth transform added "
        "energy";
    const struct {
        const char* name;
        int stations;
        std::vector<std::string> more;
        std::size_t lines;
    } cases[] = {
        {"20 stations: each", 20, {}, 20},
        {"22 stations: counted", 22, {}, 1},
        {"22 stations with -v: each", 22, {"-v"}, 22},
    };
    const fs::path root = scratch_folder();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / std::to_string(n++);
        write_run(folder, c.stations);
        std::vector<std::string> arguments = {"--first",    "st9801010000.spc", "--step",   "6",
                                              "--stations", "stations.txt",     "--report", "r.json"};
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const RunResult run = run_with(folder, arguments);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(lines_of(run.err), c.lines) << run.err;
        if (c.lines == 1) {
            EXPECT_EQ(run.err,
                      "stationspec: warning: 22 stations: the station shallower than the boundary: the depth "
                      "transform added energy: " +
                          label(1) + ", " + label(2) + ", " + label(3) + ", " + label(4) + ", " + label(5) +
                          " and 17 more\n");
        } else {
            EXPECT_EQ(run.err.find("stationspec: " + label(1) + own), 0u) << run.err;
        }
        // The report keeps every station's warning, whatever the console shows.
        const std::string report = read_file(folder / "r.json");
        std::size_t warnings = 0;
        for (std::size_t at = report.find("\"warnings\":[\"the station depth 5 m"); at != std::string::npos;
             at = report.find("\"warnings\":[\"the station depth 5 m", at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(warnings, std::size_t(c.stations));
    }
}

}  // namespace
