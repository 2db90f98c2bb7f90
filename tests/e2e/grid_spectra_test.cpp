// ERA5's gridded 2-D spectra and SWAN's NetCDF spectra on the command line: their points
// chosen by index or position, the sea cells of a grid listed, a run on the files writing
// what a run on their dump writes, and a one-bin spectrum's height and direction as
// worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "support/netcdf_fixture.h"

namespace {

using namespace e2e;

std::string real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9gf", value);
    return text;
}

std::vector<std::string> outputs_of(const fs::path& folder, const std::string& stem) {
    return {read_file(folder / (stem + ".eng")), read_file(folder / (stem + ".txt")),
            read_file(folder / (stem + ".dat"))};
}

// The run on every file of the dump, station index,1 at the depth given.
RunResult run_on_dump(const fs::path& folder, const std::string& station, const std::string& depth,
                      const std::string& output) {
    std::vector<std::string> arguments = {"--files"};
    for (const auto& [name, content] : snapshot(folder / "dump")) arguments.push_back("dump/" + name);
    for (const std::string& word : {std::string("--step"), std::string("6"), std::string("--station"), station,
                                    std::string("--depth"), depth, std::string("--output"), output})
        arguments.push_back(word);
    return run_with(folder, arguments);
}

// Frequencies 0.03453 x 1.1^(k - 1) for k = 1, 2, 3, as floats; the middle bin's width is
// half the distance between its neighbours. A 15-degree bin holding E there gives
// m0 = E x (15 pi / 180) x width: E for Hs = 1 m is 0.0625 / (that product).
double era5_one_metre() {
    const double f1 = double(float(0.03453));
    const double f3 = double(float(0.03453 * 1.1 * 1.1));
    return 0.0625 / (15.0 * M_PI / 180.0 * (f3 - f1) / 2.0);
}

// Cells (52 N, 4 W), (52 N, 3.5 W), (51.5 N, 4 W) and (51.5 N, 3.5 W), the last land
// (missing at every time). Cell 2: one bin, frequency 2, direction 5 (the bin centred on
// 67.5 degrees, going to: from 247.5), Hs 1 m at the first time and 2 m at the second.
stationspec::testing::Era5Cdl era5_file() {
    stationspec::testing::Era5Cdl file;
    file.times = {"883612800", "883634400"};  // 1998-01-01 00 and 06
    const double one = era5_one_metre();
    file.d2fd = [one](int t, int i, int j, int k, int d) -> std::string {
        if (i == 1 && j == 1) return "NaNf";
        if (i == 0 && j == 1 && k == 1 && d == 4) return real(std::log10(one * (t == 0 ? 1.0 : 4.0)));
        // Elsewhere no energy: missing, or a tiny value.
        return (k + d) % 2 == 0 ? "NaNf" : "-12.f";
    };
    return file;
}

TEST(Era5Run, ListsTheSeaCellsAndFindsTheNearest) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::era5_cdl(era5_file()), folder / "era5.nc", "nc4");
    const RunResult list = run_with(folder, {"--list", "era5.nc"});
    EXPECT_EQ(list.exit_status, 0) << list.err;
    EXPECT_EQ(list.out,
              "index\tname\tlongitude\tlatitude\tdepth\n"
              "1\t\t-4.0000\t52.0000\t\n"
              "2\t\t-3.5000\t52.0000\t\n"
              "3\t\t-4.0000\t51.5000\t\n");
    // The land cell's position takes the nearest sea cell: (51.5 N, 4 W), 34.6 km west.
    const RunResult land = run_with(folder, {"--files", "era5.nc", "--step", "6", "--near", "-3.5,51.5", "--depth",
                                             "30", "--azimuth", "300", "--output", "land.eng"});
    EXPECT_EQ(land.exit_status, 0) << land.err;
    EXPECT_NE(land.out.find("(station 3, 34.61 km"), std::string::npos) << land.out;
    // Without a depth: ERA5 gives none.
    const RunResult no_depth = run_with(
        folder, {"--files", "era5.nc", "--step", "6", "--near", "-3.6,52.05", "--azimuth", "300", "--output", "n.eng"});
    EXPECT_EQ(no_depth.exit_status, 1);
    EXPECT_EQ(no_depth.err,
              "stationspec: station 2 of \"era5.nc\" has no depth; give the station depth with --depth\n");
    // A later file of another grid.
    stationspec::testing::Era5Cdl finer = era5_file();
    finer.times = {"883656000"};
    finer.frequencies = 4;
    stationspec::testing::build_netcdf(stationspec::testing::era5_cdl(finer), folder / "finer.nc", "nc4");
    const RunResult grid = run_with(folder, {"--files", "era5.nc", "finer.nc", "--step", "6", "--site", "2", "--depth",
                                             "30", "--azimuth", "300", "--output", "g.eng"});
    EXPECT_EQ(grid.exit_status, 1);
    EXPECT_EQ(grid.err,
              "stationspec: the frequencies of \"finer.nc\" are not those of \"era5.nc\" (4 against 3): a series "
              "keeps one grid\n");
}

TEST(Era5Run, WritesWhatARunOnTheDumpWritesAndTheBinAsWorkedByHand) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::era5_cdl(era5_file()), folder / "era5.nc", "nc4");
    fs::create_directories(folder / "dump");
    const RunResult dump = run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "era5.nc"});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    EXPECT_EQ(dump.out, "2 time-step files of 3 stations written to dump\n");
    const RunResult legacy = run_on_dump(folder, "2,1", "30", "legacy.eng");
    ASSERT_EQ(legacy.exit_status, 0) << legacy.err;
    const RunResult direct = run_with(folder, {"--files", "era5.nc", "--step", "6", "--near", "-3.6,52.05", "--depth",
                                               "30", "--azimuth", "300", "--output", "e.eng"});
    EXPECT_EQ(direct.exit_status, 0) << direct.err;
    EXPECT_EQ(outputs_of(folder, "e"), outputs_of(folder, "legacy"));
    EXPECT_NE(direct.out.find("(station 2, 8.8"), std::string::npos) << direct.out;
    EXPECT_EQ(direct.err, "");
    // Hs 1 and 2 m, Tp 1 / 0.037983 = 26.3 s, from 247.5 (37.5 degrees south of the shore
    // normal 210), no wind.
    EXPECT_EQ(read_file(folder / "e.dat"), crlf({"   0 98  1  1  0   1.00  26.3  26.3  248. 999.0    0.",
                                                 "   0 98  1  1  6   2.00  26.3  26.3  248. 999.0    0."}));
    EXPECT_NE(read_file(folder / "e.txt").find("    -37.5000      1.0000     26.3"), std::string::npos)
        << read_file(folder / "e.txt");
    // A stations table's near= line, its depth given, writes what --near writes.
    write_file(folder / "table.txt", "near=-3.6,52.05  30  0  t.eng\n");
    const RunResult table =
        run_with(folder, {"--files", "era5.nc", "--step", "6", "--stations", "table.txt", "--azimuth", "300"});
    EXPECT_EQ(table.exit_status, 0) << table.err;
    EXPECT_EQ(outputs_of(folder, "t"), outputs_of(folder, "e"));
}

// Point 1: one bin from 240 at 0.1 Hz, Hs 1 m (E = 7.16197 per radian in a 10-degree
// bin), its wind (0, -10): 10 m/s from the north. Point 2: wind (1, 0), 1 m/s from the west.
stationspec::testing::SwanNetcdfCdl swan_file() {
    stationspec::testing::SwanNetcdfCdl file;
    file.times = {"0", "6"};
    file.density = [](int t, int p, int f, int d) {
        return p == 0 && f == 1 && d == 24 ? 1.0 / (16.0 * 10.0 * M_PI / 180.0 * 0.05) * (t == 0 ? 1.0 : 4.0) : 0.0;
    };
    return file;
}

TEST(SwanNetcdfRun, WritesWhatARunOnTheDumpWritesAndTheBinAsWorkedByHand) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::swan_netcdf_cdl(swan_file()), folder / "swan.nc", "nc3");
    fs::create_directories(folder / "dump");
    const RunResult dump = run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "swan.nc"});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    const RunResult legacy = run_on_dump(folder, "1,1", "20.5", "legacy.eng");
    ASSERT_EQ(legacy.exit_status, 0) << legacy.err;
    const RunResult direct =
        run_with(folder, {"--files", "swan.nc", "--step", "6", "--site", "1", "--azimuth", "300", "--output", "s.eng"});
    EXPECT_EQ(direct.exit_status, 0) << direct.err;
    EXPECT_EQ(direct.err, "");
    EXPECT_EQ(outputs_of(folder, "s"), outputs_of(folder, "legacy"));
    // The depth from the file; the wind's components (0, -10) are 10 m/s from the north.
    EXPECT_EQ(read_file(folder / "s.dat"), crlf({"   0 98  1  1  0   1.00  10.0  10.0  240.  10.0    0.",
                                                 "   0 98  1  1  6   2.00  10.0  10.0  240.  10.0    0."}));
    const RunResult list = run_with(folder, {"--list", "swan.nc"});
    EXPECT_EQ(list.out,
              "index\tname\tlongitude\tlatitude\tdepth\n"
              "1\t\t-81.5000\t30.2500\t20.50\n"
              "2\t\t-80.2500\t29.0000\t12.00\n");
}

// WAVEWATCH III NetCDF stations between which a position lies: its spectrum is the
// weighted mean of theirs on the file's grid, as for the text formats. "west" (0 N, 10 E):
// Hs 1 m from 240, depth 10, wind 10 m/s from 180; "east" (0 N, 11 E): Hs 1 m from 210,
// depth 30, wind 10 m/s from 270. Halfway: half of each, Hs 1 m, mean direction 225,
// depth 20, wind 7.07 m/s from 225.
TEST(NetcdfInterpolation, HalfwayBetweenTwoStationsTakesHalfOfEach) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::PointSpectraCdl file;
    file.frequencies = {"0.05", "0.1", "0.15"};
    for (int d = 350; d >= 0; d -= 10) file.directions.push_back(std::to_string(d));  // going to
    file.names = {"west", "east"};
    file.longitudes = {"10", "11"};
    file.latitudes = {"0", "0"};
    file.depths = {"10", "30"};
    file.winds = {"10", "10"};
    file.wind_directions = {"180", "270"};
    const double one = 1.0 / (16.0 * 10.0 * M_PI / 180.0 * 0.05);
    // Going to 60 (index 29 of 350, 340, ...) and to 30 (index 32).
    file.efth = [one](int, int s, int f, int d) -> std::string {
        return f == 1 && d == (s == 0 ? 29 : 32) ? std::to_string(one) : "0";
    };
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(file), folder / "two.nc", "nc4");
    const RunResult halfway = run_with(folder, {"--files", "two.nc", "--step", "6", "--near", "10.5,0", "--interpolate",
                                                "idw", "--azimuth", "300", "--output", "h.eng", "--report", "h.json"});
    EXPECT_EQ(halfway.exit_status, 0) << halfway.err;
    EXPECT_EQ(read_file(folder / "h.dat"), crlf({"   0 98  1  1  0   1.00  10.0  10.0  225.   7.1  225."}));
    EXPECT_NE(
        read_file(folder / "h.json").find("\"interpolated_from\":[{\"index\":1,\"name\":\"west\",\"weight\":0.5,"),
        std::string::npos);
    // The default takes the nearest alone (the first of two equally near).
    const RunResult nearest = run_with(
        folder, {"--files", "two.nc", "--step", "6", "--near", "10.5,0", "--azimuth", "300", "--output", "n.eng"});
    EXPECT_EQ(nearest.exit_status, 0) << nearest.err;
    EXPECT_EQ(read_file(folder / "n.dat"), crlf({"   0 98  1  1  0   1.00  10.0  10.0  240.  10.0  180."}));
}

}  // namespace
