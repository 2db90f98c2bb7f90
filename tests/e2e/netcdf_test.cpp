// NetCDF point spectra on the command line: the list of a file's stations, and the dump
// as text time-step files that a run of the program then reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "support/netcdf_fixture.h"

namespace {

using namespace e2e;
using stationspec::testing::PointSpectraCdl;
using stationspec::testing::ten_degree_directions;

// Directions going to 350 down to 0: the bin going to 30 comes from 210, the shore
// normal of the azimuth 300.
constexpr int from_210 = (350 - 30) / 10;
constexpr int from_30 = (350 - 210) / 10;

// Station 1 "north": one bin from 210 at 0.1 Hz whose energy gives Hs = 1 m (16 * 2E *
// 0.05 Hz * 5 degrees = 1 for E = 7.16197), times the factor of each time. Station 2
// "south pier": one bin from behind the coast and a wind of exactly 1.0.
PointSpectraCdl series_file(std::vector<std::string> times, std::vector<double> factors) {
    PointSpectraCdl file;
    file.times = std::move(times);
    file.frequencies = {"0.05", "0.1", "0.15"};
    file.directions = ten_degree_directions();
    file.names = {"north", " south pier "};
    file.longitudes = {"-81.5", "-80.25"};
    file.latitudes = {"30.25", "29"};
    file.depths = {"20.5", "12"};
    for (std::size_t t = 0; t < file.times.size(); ++t) {
        file.winds.insert(file.winds.end(), {"7.4", "1.0"});
        file.wind_directions.insert(file.wind_directions.end(), {"197", "10"});
    }
    file.efth = [factors](int t, int s, int f, int d) -> std::string {
        if (s == 0 && f == 1 && d == from_210) return std::to_string(7.16197 * factors[std::size_t(t)]);
        if (s == 1 && f == 1 && d == from_30) return "3";
        return "0";
    };
    return file;
}

TEST(NetcdfCommandLine, ListShowsEveryStationOfTheFile) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922"}, {1.0})),
                                       folder / "points.nc", "nc4");
    const RunResult result = run_with(folder, {"--list", "points.nc"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "index\tname\tlongitude\tlatitude\tdepth\n"
              "1\tnorth\t-81.5000\t30.2500\t20.50\n"
              "2\tsouth pier\t-80.2500\t29.0000\t12.00\n");
}

// Two files in a series (days since 1990: 2922 is 1998-01-01), the second with a gap
// after its first time; the run on the dump reads the steps up to the gap.
TEST(NetcdfCommandLine, TheDumpIsASeriesThatARunReads) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922", "2922.25"}, {1.0, 4.0})),
                                       folder / "a.nc", "nc3");
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922.5", "2923"}, {0.25, 1.0})),
                                       folder / "b.nc", "nc4");
    fs::create_directories(folder / "dump");
    const RunResult dump = run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "a.nc", "b.nc"});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    EXPECT_EQ(dump.out, "4 time-step files of 2 stations written to dump\n");
    EXPECT_EQ(dump.err,
              "stationspec: warning: station 2 keeps only 0.0 % of its energy in the half plane (at 98010100)\n"
              "stationspec: warning: 4 records have a wind of exactly 1.0 m/s, which the text files write as "
              "1.00, their mark for no wind\n");
    std::vector<std::string> names;
    for (const auto& [name, content] : snapshot(folder / "dump")) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ww3_199801010000.spc", "ww3_199801010600.spc", "ww3_199801011200.spc",
                                               "ww3_199801020000.spc"}));

    const RunResult run = run_with(folder, {"--first", "dump/ww3_199801010000.spc", "--step", "6", "--station", "1,1",
                                            "--depth", "20", "--azimuth", "300", "--output", "out.eng"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Hs 1, 2 and 0.5 m; Tp and Tm 10 s; from 210, the shore normal; the wind as read.
    EXPECT_EQ(read_file(folder / "out.dat"), crlf({
                                                 "   0 98  1  1  0   1.00  10.0  10.0  210.   7.4  197.",
                                                 "   0 98  1  1  6   2.00  10.0  10.0  210.   7.4  197.",
                                                 "   0 98  1  1 12   0.50  10.0  10.0  210.   7.4  197.",
                                             }));
}

// The dump and the list are forms of the one command line: the console's options hold
// there too, and an option of a run is refused by name.
TEST(NetcdfCommandLine, TheDumpAndTheListTakeTheConsolesOptions) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922", "2922.25"}, {1.0, 4.0})),
                                       folder / "a.nc", "nc3");
    fs::create_directories(folder / "dump");
    const RunResult quiet = run_with(folder, {"-q", "--dump-legacy", "dump", "--files", "a.nc", "--azimuth", "300"});
    EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(snapshot(folder / "dump").size(), 2u);
    const RunResult verbose = run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "a.nc", "-v"});
    EXPECT_EQ(verbose.exit_status, 0) << verbose.err;
    EXPECT_EQ(verbose.out, "2 time-step files of 2 stations written to dump\n");
    const RunResult listed = run_with(folder, {"-v", "--list", "a.nc"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("index\tname\t")) << listed.out;

    const RunResult with_station =
        run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "a.nc", "--station", "1,1"});
    EXPECT_EQ(with_station.exit_status, 2);
    EXPECT_EQ(with_station.err,
              "stationspec: --station does not go with --dump-legacy, which only writes the NetCDF files' records "
              "as text time-step files (see stationspec --help)\n");
    const RunResult missing =
        run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "a.nc", "b.nc"});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.err,
              "stationspec: --files: NetCDF file 2 of the list, \"b.nc\", does not exist (see stationspec --help)\n");
}

TEST(NetcdfCommandLine, ADumpIsRefusedWithoutAzimuthOrOutOfOrder) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922", "2922.25"}, {1.0, 1.0})),
                                       folder / "a.nc", "nc3");
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922.25"}, {1.0})), folder / "b.nc",
                                       "nc3");
    fs::create_directories(folder / "dump");
    const RunResult no_azimuth = run_with(folder, {"--dump-legacy", "dump", "--files", "a.nc"});
    EXPECT_EQ(no_azimuth.exit_status, 2);
    EXPECT_EQ(no_azimuth.err,
              "stationspec: --azimuth is needed: the model grid's half-plane azimuth, for NetCDF input "
              "(see stationspec --help)\n");
    const RunResult out_of_order =
        run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "a.nc", "b.nc"});
    EXPECT_EQ(out_of_order.exit_status, 1);
    EXPECT_EQ(out_of_order.err,
              "stationspec: the time 1998-01-01 06:00 of \"b.nc\" does not follow 1998-01-01 06:00 of \"a.nc\"\n");
}

// The three outputs of a run, by their names.
std::vector<std::string> outputs_of(const fs::path& folder, const std::string& eng) {
    const std::string stem = eng.substr(0, eng.find('.'));
    return {read_file(folder / (stem + ".eng")), read_file(folder / (stem + ".txt")),
            read_file(folder / (stem + ".dat"))};
}

// A run on the NetCDF files themselves writes what a run on their dump writes, in either
// NetCDF kind: the same records, the station's depth from the file, the columns built at
// the azimuth and not rotated again. The second file's gap (12:00, then 00:00 the next
// day) ends the station under --gaps end as it ends a list of text files.
TEST(NetcdfRun, WritesWhatARunOnTheDumpWrites) {
    SKIP_WITHOUT_NETCDF();
    for (const char* kind : {"nc3", "nc4"}) {
        SCOPED_TRACE(kind);
        const fs::path folder = scratch_folder();
        stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922", "2922.25"}, {1.0, 4.0})),
                                           folder / "a.nc", kind);
        stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922.5", "2923"}, {0.25, 1.0})),
                                           folder / "b.nc", kind);
        fs::create_directories(folder / "dump");
        ASSERT_EQ(
            run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "a.nc", "b.nc"}).exit_status, 0);
        const RunResult legacy = run_with(
            folder, {"--files", "dump/ww3_199801010000.spc", "dump/ww3_199801010600.spc", "dump/ww3_199801011200.spc",
                     "dump/ww3_199801020000.spc", "--step", "6", "--station", "1,1", "--depth", "20.5",
                     "--boundary-depth", "10", "--output", "legacy.eng", "--gaps", "end"});
        ASSERT_EQ(legacy.exit_status, 0) << legacy.err;
        const RunResult direct =
            run_with(folder, {"--files", "a.nc", "b.nc", "--step", "6", "--site", "north", "--boundary-depth", "10",
                              "--azimuth", "300", "--output", "nc.eng", "--gaps", "end"});
        EXPECT_EQ(direct.exit_status, 0) << direct.err;
        EXPECT_EQ(direct.err, "");
        EXPECT_EQ(outputs_of(folder, "nc.eng"), outputs_of(folder, "legacy.eng"));
        // The next file's name is shown as each step is taken.
        EXPECT_EQ(direct.out,
                  "nc.eng: 3 time steps, a gap: file b.nc holds stamp 98010200 where the step expects "
                  "98010118\n"
                  "1 station, 3 time steps, 2 files, 0.0 MB in T s\n");
    }
}

// Stations by name, index or position, alone or in a table: the table's stations write
// what the same stations write alone; --near shows the distance in the summary, and the
// report names the station, its position, the half plane's share and the fill values.
TEST(NetcdfRun, ChoosesStationsByNameIndexOrPosition) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    PointSpectraCdl file = series_file({"2922", "2922.25"}, {1.0, 2.0});
    // One value of station 1 is the fill value, read as no energy.
    file.efth_attributes = {"efth:_FillValue = -1.f"};
    const auto energy = file.efth;
    file.efth = [energy](int t, int s, int f, int d) { return s == 0 && f == 0 && d == 0 ? "_" : energy(t, s, f, d); };
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(file), folder / "a.nc", "nc4");

    const RunResult north = run_with(folder, {"--files", "a.nc", "--step", "6", "--site", "north", "--depth", "15",
                                              "--azimuth", "300", "--output", "north.eng"});
    EXPECT_EQ(north.exit_status, 0) << north.err;
    const RunResult south = run_with(folder, {"--files", "a.nc", "--step", "6", "--near", "-80.3,29.1", "--azimuth",
                                              "300", "--output", "south.eng", "--report", "r.json"});
    // Its one bin comes from behind the coast in every step: the station fails, its files whole.
    EXPECT_EQ(south.exit_status, 1) << south.err;
    EXPECT_EQ(south.out,
              "south.eng: 2 time steps, the files given end (station 2, 12.14 km from the "
              "position)\n1 station, 2 time steps, 1 file, 0.0 MB in T s\n");
    EXPECT_EQ(south.err,
              "stationspec: station 2 \"south pier\" (south.eng): none of its 2 time steps holds any energy in the "
              "half plane of the azimuth 300 (the files' spectra cover the whole circle, and hold none there)\n"
              "stationspec: station 2 \"south pier\" (south.eng): warning: the half plane kept less than "
              "80 % of the energy in 2 of 2 time steps (0.0 % at the least)\n");
    const std::string report = read_file(folder / "r.json");
    EXPECT_NE(report.find("\"half_plane\":{\"least\":0,\"median\":0,\"most\":0}},\"netcdf_station\":{\"index\":2,"
                          "\"name\":\"south pier\",\"longitude\":-80.25,\"latitude\":29,\"distance_km\":12.1353"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"NetCDF\"]"), std::string::npos) << report;
    const RunResult filled = run_with(folder, {"--files", "a.nc", "--step", "6", "--site", "1", "--azimuth", "300",
                                               "--output", "filled.eng", "--report", "f.json"});
    EXPECT_EQ(filled.exit_status, 0) << filled.err;
    EXPECT_NE(read_file(folder / "f.json")
                  .find("\"distance_km\":null,\"fill_values\":2,\"format\":\"WAVEWATCH III NetCDF point spectra\"}"),
              std::string::npos);

    write_file(folder / "stations.txt",
               "# the station, depth (- for the file's), boundary depth, output\n"
               "site=north 15 0 table_north.eng\n"
               "near=-80.3,29.1 - 0 table_south.eng\n");
    const RunResult table =
        run_with(folder, {"--files", "a.nc", "--step", "6", "--azimuth", "300", "--stations", "stations.txt"});
    EXPECT_EQ(table.exit_status, 1) << table.err;
    EXPECT_EQ(outputs_of(folder, "table_north.eng"), outputs_of(folder, "north.eng"));
    EXPECT_EQ(outputs_of(folder, "table_south.eng"), outputs_of(folder, "south.eng"));
}

// Days since 1990: 3651.75 is 1999-12-31 18:00. The window is compared on full dates, so
// that it may cross 2000, where its stamps' two-digit years run backwards.
TEST(NetcdfRun, AWindowMayCross2000) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(
        stationspec::testing::cdl_text(series_file({"3651.5", "3651.75", "3652", "3652.25"}, {1.0, 4.0, 16.0, 1.0})),
        folder / "a.nc", "nc3");
    const RunResult result =
        run_with(folder, {"--files", "a.nc", "--step", "6", "--start", "99123118", "--end", "00010100", "--site",
                          "north", "--azimuth", "300", "--output", "y.eng", "--report", "r.json"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "y.eng: 2 time steps, end of window\n1 station, 2 time steps, 1 file, 0.0 MB in T s\n");
    // The run ended inside the file, which it read all the same; the station as taken.
    const std::string report = read_file(folder / "r.json");
    EXPECT_NE(report.find("\"files_read\":[{\"path\":\"a.nc\",\"bytes\":" +
                          std::to_string(fs::file_size(folder / "a.nc")) + "}]"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"depth\":20.5,\"boundary_depth\":0,\"azimuth\":300,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"longitude\":-81.5,\"latitude\":30.25,"), std::string::npos) << report;
    EXPECT_EQ(read_file(folder / "y.dat"), crlf({
                                               "   0 99 12 31 18   2.00  10.0  10.0  210.   7.4  197.",
                                               "   0  0  1  1  0   4.00  10.0  10.0  210.   7.4  197.",
                                           }));
}

// A dry run opens the NetCDF files as the run does, to find the station, and writes nothing.
TEST(NetcdfRun, ADryRunShowsTheStationFoundAndWritesNothing) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922", "2922.25"}, {1.0, 4.0})),
                                       folder / "a.nc", "nc3");
    const auto before = snapshot(folder);
    const RunResult shown = run_with(folder, {"--files", "a.nc", "--step", "6", "--site", "north", "--azimuth", "300",
                                              "--output", "y.eng", "--dry-run"});
    EXPECT_EQ(shown.exit_status, 0) << shown.err;
    EXPECT_EQ(shown.out,
              "dry run: nothing is written\n1 file of the list:\n  a.nc\n"
              "1 station, the columns built at azimuth 300:\n"
              "  station 1 \"north\": depth 20.5 m, boundary depth 0 m; writes y.eng, y.txt, y.dat\n");
    const RunResult absent = run_with(folder, {"--files", "a.nc", "--step", "6", "--site", "nowhere", "--azimuth",
                                               "300", "--output", "y.eng", "--dry-run"});
    EXPECT_EQ(absent.exit_status, 1);
    EXPECT_NE(absent.err.find("nowhere"), std::string::npos) << absent.err;
    EXPECT_EQ(snapshot(folder), before);
}

// The NetCDF lines --help shows are lines the stations table takes: a dry run gets past the
// table to the stations, where the help's site is not one of this file's.
TEST(NetcdfRun, TheHelpsTableLinesAreTakenByTheTable) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922"}, {1.0})), folder / "a.nc",
                                       "nc3");
    const std::string help = run_with(folder, {"--help"}).out;
    std::string table;
    for (const char* start : {"\n  # site or position", "\n  site=", "\n  near="}) {
        const std::size_t at = help.find(start);
        ASSERT_NE(at, std::string::npos) << start;
        table += help.substr(at + 3, help.find('\n', at + 1) - at - 2);
    }
    write_file(folder / "stations.txt", table);
    fs::create_directories(folder / "out");
    const RunResult run = run_with(
        folder, {"--files", "a.nc", "--step", "6", "--azimuth", "300", "--stations", "stations.txt", "--dry-run"});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("41008"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("stations.txt, line"), std::string::npos) << run.err;
}

// What a NetCDF run refuses before it opens an output (status 2), and a later file of
// other frequencies or a station that is not there, which end the run (status 1).
TEST(NetcdfRun, RefusesWhatItCannotRun) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(series_file({"2922"}, {1.0})), folder / "a.nc",
                                       "nc3");
    PointSpectraCdl other = series_file({"2922.25"}, {1.0});
    other.frequencies = {"0.05", "0.1", "0.2"};
    stationspec::testing::build_netcdf(stationspec::testing::cdl_text(other), folder / "b.nc", "nc3");
    fs::copy_file(folder / "a.nc", folder / "later.nc");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--files", "a.nc", "--step", "6", "--site", "north", "--output", "o.eng"},
         2,
         "stationspec: --azimuth is needed: the model grid's half-plane azimuth, for NetCDF input (see stationspec "
         "--help)\n"},
        {{"--files", "a.nc", "--step", "6", "--station", "1,1", "--azimuth", "300", "--output", "o.eng"},
         2,
         "stationspec: --station names a grid point of text time-step files; for NetCDF input give --site NAME or "
         "--near LON,LAT (see stationspec --help)\n"},
        {{"--first", "a.nc", "--step", "6", "--site", "north", "--azimuth", "300", "--output", "o.eng"},
         2,
         "stationspec: --first \"a.nc\" is a NetCDF file: give NetCDF series by --files (see stationspec --help)\n"},
        {{"--files", "a.nc", "b.nc", "--step", "6", "--site", "north", "--azimuth", "300", "--output", "o.eng"},
         1,
         "stationspec: the frequencies of \"b.nc\" are not those of \"a.nc\" (3 against 3): a series keeps one "
         "grid\n"},
        {{"--files", "a.nc", "later.nc", "--step", "6", "--site", "north", "--azimuth", "300", "--output", "later.nc"},
         1,
         "stationspec: the output file \"later.nc\" would overwrite the spectrum file of the same name; choose "
         "another output name\n"},
        {{"--files", "a.nc", "--step", "6", "--site", "east", "--azimuth", "300", "--output", "o.eng"},
         1,
         "stationspec: no station is named \"east\" in \"a.nc\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[c.arguments.size() - 5]);
        const RunResult result = run_with(folder, c.arguments);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(fs::exists(folder / "o.eng"));
    }
    EXPECT_EQ(read_file(folder / "later.nc"), read_file(folder / "a.nc"));
}

}  // namespace

namespace {

// A file that starts as a classic NetCDF file but holds nothing more: a build with the
// library says it cannot open it, a build without says it reads no NetCDF files.
TEST(NetcdfCommandLine, ANetcdfFileIsToldByItsFirstBytes) {
    const fs::path folder = scratch_folder();
    write_file(folder / "cut.nc", std::string("CDF\x01\0\0", 6));
    const RunResult result = run_with(folder, {"--list", "cut.nc"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
#if STATIONSPEC_NETCDF
    EXPECT_EQ(result.err, "stationspec: NetCDF file \"cut.nc\": its header is cut short; the file is damaged\n");
#else
    EXPECT_EQ(result.err,
              "stationspec: cannot read \"cut.nc\": the file is NetCDF, and this build reads no NetCDF files (it "
              "was built without libnetcdf)\n");
#endif
}

}  // namespace
