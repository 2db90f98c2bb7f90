// The revised azimuth on the command line and in tables: from 0 (the hindcast's own half
// plane) to 360 (a grid facing north); a rotation that turns most of a step's energy
// away is warned about, a step left without energy is counted, and a station none of
// whose steps keeps any energy fails, its files written as the format writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::vector<int> stamps = {80010100, 80010106, 80010112};

std::string step_file_name(int stamp) { return "st19" + std::to_string(stamp) + "00.spc"; }

// The hindcast's azimuth is 180 (reference angle 270). Station 2,3 has its energy in
// column 18 (from 90), but in its second step in column 35 (from 5), at the half plane's
// edge; station 4,4 in column 35 at every step.
void write_series(const fs::path& folder) {
    for (const int stamp : stamps) {
        const int column = stamp == stamps[1] ? 35 : 18;
        write_file(folder / step_file_name(stamp),
                   spectrum_file(3, 35, 270.0, frequencies,
                                 {record(stamp, 2, 3, 3, 35, 0.5, column), record(stamp, 4, 4, 3, 35, 0.5, 35)}));
    }
}

std::vector<std::string> one_station(const std::string& station, const std::string& azimuth) {
    return {"--first",   step_file_name(stamps.front()),
            "--step",    "6",
            "--station", station,
            "--depth",   "20",
            "--azimuth", azimuth,
            "--output",  "o.eng"};
}

TEST(Azimuth, OutsideZeroTo360IsRefusedBeforeTheRun) {
    const fs::path folder = scratch_folder();
    write_series(folder);
    write_file(folder / "stations.txt", "2 3 20 0 190 a.eng\n2 3 20 0 361 b.eng\n");
    const std::string rule =
        " is not an azimuth: it must be from 0 to 360 (0 keeps the hindcast's own half plane, 360 faces north)";
    struct Row {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Row> rows = {
        {one_station("2,3", "400"), "stationspec: --azimuth \"400\"" + rule + " (see stationspec --help)\n"},
        {one_station("2,3", "-10"), "stationspec: --azimuth \"-10\"" + rule + " (see stationspec --help)\n"},
        {one_station("2,3", "360.5"), "stationspec: --azimuth \"360.5\"" + rule + " (see stationspec --help)\n"},
        {{"--first", step_file_name(stamps.front()), "--step", "6", "--stations", "stations.txt"},
         "stationspec: the stations table stations.txt, line 2: azimuth \"361\"" + rule +
             " (see stationspec --help)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.err);
        const RunResult result = run_with(folder, row.arguments);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(folder / "o.eng"));
        EXPECT_FALSE(fs::exists(folder / "a.eng"));
    }
}

// 190 turns the edge column out of the half plane: station 2,3 loses its second step,
// warned and counted; station 4,4 keeps nothing of any step and fails. 360 faces north,
// where neither station has any wave. 0 keeps the hindcast's own.
TEST(Azimuth, EnergyTurnedAwayIsWarnedAndAStationWithoutAnyFails) {
    const fs::path folder = scratch_folder();
    write_series(folder);
    struct Row {
        std::string station;
        std::string azimuth;
        int status;
        std::string err;
    };
    const std::string label = "stationspec: station 2,3 (o.eng): ";
    const std::vector<Row> rows = {
        {"2,3", "190", 0,
         label + "warning: the rotation kept less than 80 % of the energy in 1 of 3 time steps (0.0 % at the least)\n" +
             label + "warning: 1 of 3 time steps hold no energy in the half plane (Hs 0)\n"},
        {"4,4", "190", 1,
         "stationspec: station 4,4 (o.eng): none of its 3 time steps holds any energy in the half plane of the "
         "azimuth 190 (the hindcast's own is 180)\n"
         "stationspec: station 4,4 (o.eng): warning: the rotation kept less than 80 % of the energy in 3 of 3 time "
         "steps (0.0 % at the least)\n"},
        {"2,3", "360", 1,
         label +
             "none of its 3 time steps holds any energy in the half plane of the azimuth 360 (the hindcast's own is "
             "180)\n" +
             label +
             "warning: the rotation kept less than 80 % of the energy in 3 of 3 time steps (0.0 % at the least)\n"},
        {"2,3", "0", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.station + " at " + row.azimuth);
        std::vector<std::string> arguments = one_station(row.station, row.azimuth);
        arguments.insert(arguments.end(), {"--report", "r.json"});
        const RunResult result = run_with(folder, arguments);
        EXPECT_EQ(result.exit_status, row.status);
        EXPECT_EQ(result.err, row.err);
        // Every step is written, as the format writes a step without energy.
        const std::string dat = read_file(folder / "o.dat");
        EXPECT_EQ(std::count(dat.begin(), dat.end(), '\n'), 3) << dat;
        const std::string report = read_file(folder / "r.json");
        const int empty = row.status == 1 ? 3 : row.azimuth == "190" ? 1 : 0;
        EXPECT_NE(report.find("\"empty_steps\":" + std::to_string(empty)), std::string::npos) << report;
        for (const char* name : {"o.eng", "o.txt", "o.dat", "r.json"}) fs::remove(folder / name);
    }
}

}  // namespace
