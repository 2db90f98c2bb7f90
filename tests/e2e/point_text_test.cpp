// Point spectra of WAVEWATCH III's and SWAN's text formats on the command line: told by
// their content, read through the same engine and half plane as NetCDF point spectra, and
// written as a run on their dump writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "harness.h"
#include "support/point_text_fixture.h"

namespace {

using namespace e2e;
using stationspec::testing::SwanTextFile;
using stationspec::testing::Ww3TextFile;

// The energy (m2 s rad-1) of one ten-degree bin at 0.1 Hz whose Hs is 1 m among the
// frequencies 0.05, 0.1 and 0.15 Hz: 16 E (10 pi / 180) 0.05 = 1.
const double one_metre = 1.0 / (16.0 * 10.0 * M_PI / 180.0 * 0.05);

// Point "north": one bin going to 60 degrees (bin 6), so coming from 240, at 0.1 Hz, Hs
// 1 m times the factor of each time, wind 7.4 m/s from 197. Point "south pier": one bin
// going to 210 (from 30, behind the coast of the azimuth 300), wind 1.0 from 10.
Ww3TextFile ww3_series(std::vector<std::string> dates, std::vector<double> factors) {
    Ww3TextFile file;
    file.dates = std::move(dates);
    file.points = {{"north", 30.25, -81.5, 20.5, 7.4, 197.0}, {"south pier", 29.0, -80.25, 12.0, 1.0, 10.0}};
    file.energy = [factors](int t, int p, int f, int d) {
        if (p == 0 && f == 1 && d == 6) return one_metre * factors[std::size_t(t)];
        if (p == 1 && f == 1 && d == 21) return 3.0;
        return 0.0;
    };
    return file;
}

// Two locations; the first one bin at 0.1 Hz going to 30 degrees counter-clockwise from
// east (Cartesian), so to 60 nautical and from 240: 0.125 m2/Hz/degr is 7.16197 m2/Hz/rad,
// Hs 1 m. Held as 1000 x FACTOR 0.000125 (times the factor of each time). The second ZERO.
SwanTextFile swan_series(std::vector<std::string> dates, std::vector<double> factors) {
    SwanTextFile file;
    file.dates = std::move(dates);
    file.locations = {{-81.5, 30.25}, {-80.25, 29.0}};
    file.block = [](int, int p) { return p == 0 ? "FACTOR" : "ZERO"; };
    file.factor = [factors](int t, int) { return 0.000125 * factors[std::size_t(t)]; };
    file.count = [](int, int p, int f, int d) { return p == 0 && f == 1 && d == 3 ? 1000L : 0L; };
    return file;
}

std::vector<std::string> outputs_of(const fs::path& folder, const std::string& stem) {
    return {read_file(folder / (stem + ".eng")), read_file(folder / (stem + ".txt")),
            read_file(folder / (stem + ".dat"))};
}

std::vector<std::string> dumped(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& [name, content] : snapshot(folder / "dump")) names.push_back("dump/" + name);
    return names;
}

// The run on the dump, with the depth and station the direct run took.
RunResult run_on_dump(const fs::path& folder, const std::string& depth, const std::string& output) {
    std::vector<std::string> arguments = {"--files"};
    for (const std::string& name : dumped(folder)) arguments.push_back(name);
    for (const char* word : {"--step", "6", "--station", "1,1", "--depth"}) arguments.push_back(word);
    arguments.push_back(depth);
    arguments.push_back("--output");
    arguments.push_back(output);
    return run_with(folder, arguments);
}

TEST(PointTextRun, Ww3TextWritesWhatARunOnItsDumpWrites) {
    const fs::path folder = scratch_folder();
    write_file(folder / "a.spec",
               stationspec::testing::ww3_text(ww3_series({"19980101 000000", "19980101 060000"}, {1.0, 4.0})));
    write_file(folder / "b.spec", stationspec::testing::ww3_text(ww3_series({"19980101 120000"}, {0.25})));
    fs::create_directories(folder / "dump");
    const RunResult dump =
        run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "a.spec", "b.spec"});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    EXPECT_EQ(dump.out, "3 time-step files of 2 stations written to dump\n");
    const RunResult legacy = run_on_dump(folder, "20.5", "legacy.eng");
    ASSERT_EQ(legacy.exit_status, 0) << legacy.err;
    const RunResult direct = run_with(folder, {"--files", "a.spec", "b.spec", "--step", "6", "--site", "north",
                                               "--azimuth", "300", "--output", "w.eng"});
    EXPECT_EQ(direct.exit_status, 0) << direct.err;
    EXPECT_EQ(direct.err, "");
    EXPECT_EQ(outputs_of(folder, "w"), outputs_of(folder, "legacy"));
    // Hs 1, 2 and 0.5 m; Tp 10 s; from 240, the bin that goes to 60 degrees; the wind as
    // the point line gives it, from 197.
    EXPECT_EQ(read_file(folder / "w.dat"), crlf({
                                               "   0 98  1  1  0   1.00  10.0  10.0  240.   7.4  197.",
                                               "   0 98  1  1  6   2.00  10.0  10.0  240.   7.4  197.",
                                               "   0 98  1  1 12   0.50  10.0  10.0  240.   7.4  197.",
                                           }));
}

// VaDens and EnDens (divided by rho g, 1025 x 9.81) give the same spectrum, as Cartesian
// and nautical directions do for one bin: 30 Cartesian going to is 240 nautical coming from.
// The file has no depth and no wind: the run takes --depth and writes the no-wind mark.
TEST(PointTextRun, SwanTextWritesWhatARunOnItsDumpWrites) {
    const fs::path folder = scratch_folder();
    SwanTextFile vadens = swan_series({"19980101.000000", "19980101.060000", "19980101.120000"}, {1.0, 4.0, 0.25});
    write_file(folder / "va.spc", stationspec::testing::swan_text(vadens));
    SwanTextFile endens = vadens;
    endens.quantity = "EnDens";
    endens.factor = [](int t, int) {
        return 0.000125 * 1025.0 * 9.81 * std::vector<double>{1.0, 4.0, 0.25}[std::size_t(t)];
    };
    write_file(folder / "en.spc", stationspec::testing::swan_text(endens));
    SwanTextFile nautical = vadens;
    nautical.direction_keyword = "NDIR";
    nautical.count = [](int, int p, int f, int d) { return p == 0 && f == 1 && d == 24 ? 1000L : 0L; };
    write_file(folder / "nd.spc", stationspec::testing::swan_text(nautical));
    // A sector of nautical directions 180 to 300: nothing is taken across the sector it leaves out.
    SwanTextFile sector = nautical;
    sector.directions = {180, 190, 200, 210, 220, 230, 240, 250, 260, 270, 280, 290, 300};
    sector.count = [](int, int p, int f, int d) { return p == 0 && f == 1 && d == 6 ? 1000L : 0L; };
    write_file(folder / "sector.spc", stationspec::testing::swan_text(sector));

    fs::create_directories(folder / "dump");
    const RunResult dump = run_with(folder, {"--dump-legacy", "dump", "--azimuth", "300", "--files", "va.spc"});
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    EXPECT_EQ(dump.out, "3 time-step files of 2 stations written to dump\n");
    const RunResult legacy = run_on_dump(folder, "20", "legacy.eng");
    ASSERT_EQ(legacy.exit_status, 0) << legacy.err;
    for (const char* file : {"va.spc", "en.spc", "nd.spc", "sector.spc"}) {
        SCOPED_TRACE(file);
        const RunResult direct = run_with(folder, {"--files", file, "--step", "6", "--site", "1", "--depth", "20",
                                                   "--azimuth", "300", "--output", "s.eng", "--report", "s.json"});
        EXPECT_EQ(direct.exit_status, 0) << direct.err;
        EXPECT_EQ(direct.err, "");
        EXPECT_EQ(outputs_of(folder, "s"), outputs_of(folder, "legacy"));
        // The report names the format, and for EnDens the rho and g it was divided by.
        const std::string format = std::string(file) == "en.spc"
                                       ? "\"format\":\"SWAN spectral text, energy divided by rho g (rho = 1025 "
                                         "kg/m3, g = 9.81 m/s2)\""
                                       : "\"format\":\"SWAN spectral text\"";
        EXPECT_NE(read_file(folder / "s.json").find(format), std::string::npos) << read_file(folder / "s.json");
    }
    // Hs 1, 2 and 0.5 m from 240; no wind: the files' mark.
    EXPECT_EQ(read_file(folder / "s.dat"), crlf({
                                               "   0 98  1  1  0   1.00  10.0  10.0  240. 999.0    0.",
                                               "   0 98  1  1  6   2.00  10.0  10.0  240. 999.0    0.",
                                               "   0 98  1  1 12   0.50  10.0  10.0  240. 999.0    0.",
                                           }));
    // Without --depth the file gives none.
    const RunResult no_depth =
        run_with(folder, {"--files", "va.spc", "--step", "6", "--site", "1", "--azimuth", "300", "--output", "n.eng"});
    EXPECT_EQ(no_depth.exit_status, 1);
    EXPECT_EQ(no_depth.err, "stationspec: station 1 of \"va.spc\" has no depth; give the station depth with --depth\n");
}

// A fault in a file ends the run with status 1 and a message naming the file, the line
// and what was expected; the whole steps before it stay written. A fault in a header, or
// a later file of another grid, ends it before anything is written.
TEST(PointTextRun, BadInputNamesTheFileTheLineAndWhatWasExpected) {
    const fs::path folder = scratch_folder();
    const std::string ww3 =
        stationspec::testing::ww3_text(ww3_series({"19980101 000000", "19980101 060000"}, {1.0, 1.0}));
    // Cut inside the second time's second point.
    write_file(folder / "cut.spec", ww3.substr(0, ww3.size() - 40));
    // The second time's first point one value short: the next point's name comes in its place.
    const std::size_t second = ww3.find("19980101 060000");
    const std::size_t last_value = ww3.find(" 0.000000E+00\n'south", second);
    write_file(folder / "short.spec", ww3.substr(0, last_value) + "\n" + ww3.substr(last_value + 14));
    SwanTextFile swan = swan_series({"19980101.000000", "19980101.060000"}, {1.0, 1.0});
    std::string swan_text = stationspec::testing::swan_text(swan);
    const std::size_t factor = swan_text.find("FACTOR", swan_text.find("19980101.060000"));
    write_file(folder / "nofactor.spc", swan_text.substr(0, factor) + swan_text.substr(factor + 7));
    SwanTextFile action = swan;
    action.quantity = "AcDens";
    write_file(folder / "acdens.spc", stationspec::testing::swan_text(action));
    SwanTextFile one_dimensional = swan;
    one_dimensional.direction_keyword.clear();
    write_file(folder / "1d.spc", stationspec::testing::swan_text(one_dimensional));
    Ww3TextFile many = ww3_series({"19980101 000000"}, {1.0});
    many.frequencies.clear();
    for (int i = 0; i < 51; ++i) many.frequencies.push_back(0.03 * std::pow(1.05, i));
    write_file(folder / "many.spec", stationspec::testing::ww3_text(many));
    SwanTextFile three = swan;
    three.directions = {0, 120, 240};
    write_file(folder / "three.spc", stationspec::testing::swan_text(three));
    SwanTextFile other_grid = swan_series({"19980101.120000"}, {1.0});
    other_grid.frequencies = {0.05, 0.1, 0.2};
    write_file(folder / "a.spc", swan_text);
    write_file(folder / "b.spc", stationspec::testing::swan_text(other_grid));

    struct Case {
        std::vector<std::string> files;
        std::string site;
        std::string message;
        std::size_t steps_kept;
    };
    const std::vector<Case> cases = {
        {{"cut.spec"},
         "north",
         "\"cut.spec\" line 78: the file ends where value 106 of the 108 of point 2 of 2 was expected",
         1},
        {{"short.spec"},
         "north",
         "\"short.spec\" line 62: \"south pier\" where value 108 of the 108 of point 1 of 2 was expected (a "
         "block with the wrong count of values?)",
         1},
        {{"nofactor.spc"},
         "1",
         "\"nofactor.spc\" line 66: \"1.25000000E-04\" where FACTOR, ZERO or NODATA of location 1 of 2 was "
         "expected",
         1},
        {{"acdens.spc"}, "1", "\"acdens.spc\" line 55: unknown QUANT \"AcDens\": expected VaDens or EnDens", 0},
        {{"1d.spc"},
         "1",
         "\"1d.spc\" line 15: a one-dimensional SWAN file (spectra by frequency alone, no NDIR or CDIR): expected "
         "a two-dimensional spectral file",
         0},
        {{"many.spec"}, "north", "\"many.spec\" has 51 frequencies, more than the 50 a model spectrum file holds", 0},
        {{"three.spc"},
         "1",
         "\"three.spc\" line 17: the directions make no grid: it has 3 directions: a grid needs at least 4",
         0},
        {{"a.spc", "b.spc"},
         "1",
         "\"b.spc\": its 3 frequencies (expected 3 as the first file's) are not those of \"a.spc\": a series "
         "keeps one grid",
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.files.front());
        std::vector<std::string> arguments = {"--files"};
        arguments.insert(arguments.end(), test.files.begin(), test.files.end());
        for (const std::string& word : {std::string("--step"), std::string("6"), std::string("--site"), test.site,
                                        std::string("--depth"), std::string("20"), std::string("--azimuth"),
                                        std::string("300"), std::string("--output"), std::string("x.eng")})
            arguments.push_back(word);
        fs::remove(folder / "x.dat");
        const RunResult run = run_with(folder, arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, "stationspec: " + test.message + "\n");
        const std::string dat = fs::exists(folder / "x.dat") ? read_file(folder / "x.dat") : "";
        EXPECT_EQ(std::size_t(std::count(dat.begin(), dat.end(), '\n')), test.steps_kept);
    }
}

// LOCATIONS places its points in metres: no --near; --site takes them by index.
TEST(PointTextRun, ALocationsFileRefusesNear) {
    const fs::path folder = scratch_folder();
    SwanTextFile file = swan_series({"19980101.000000"}, {1.0});
    file.locations_keyword = "LOCATIONS";
    file.locations = {{1000.0, 2000.0}, {3000.0, 2000.0}};
    write_file(folder / "xy.spc", stationspec::testing::swan_text(file));
    const RunResult near = run_with(folder, {"--files", "xy.spc", "--step", "6", "--near", "0.1,0.2", "--depth", "20",
                                             "--azimuth", "300", "--output", "x.eng"});
    EXPECT_EQ(near.exit_status, 1);
    EXPECT_EQ(near.err,
              "stationspec: \"xy.spc\" places its points by x and y in metres (LOCATIONS): --near and near= take a "
              "longitude and latitude; choose the point by its index with --site or site=\n");
    const RunResult site = run_with(folder, {"--files", "xy.spc", "--step", "6", "--site", "1", "--depth", "20",
                                             "--azimuth", "300", "--output", "x.eng"});
    EXPECT_EQ(site.exit_status, 0) << site.err;
    EXPECT_EQ(read_file(folder / "x.dat"), crlf({"   0 98  1  1  0   1.00  10.0  10.0  240. 999.0    0."}));
}

// Two points of one-bin spectra: the position halfway between them takes half of each,
// on the file's own grid; its depth is the mean, its wind the mean vector. A position on
// a point takes that point alone. The report names the points and their weights.
TEST(PointTextRun, InterpolatesBetweenPointsByInverseDistance) {
    const fs::path folder = scratch_folder();
    Ww3TextFile file;
    // On the equator, 1 degree of longitude apart; winds 10 m/s from 180 and from 270.
    file.points = {{"west", 0.0, 10.0, 10.0, 10.0, 180.0}, {"east", 0.0, 11.0, 30.0, 10.0, 270.0}};
    // West: Hs 1 m from 240 (going to 60); east: Hs 1 m from 210 (going to 30).
    file.energy = [](int, int p, int f, int d) { return f == 1 && d == (p == 0 ? 6 : 3) ? one_metre : 0.0; };
    write_file(folder / "two.spec", stationspec::testing::ww3_text(file));
    const RunResult halfway =
        run_with(folder, {"--files", "two.spec", "--step", "6", "--near", "10.5,0", "--interpolate", "idw", "--azimuth",
                          "300", "--output", "h.eng", "--report", "h.json"});
    EXPECT_EQ(halfway.exit_status, 0) << halfway.err;
    // Half of each bin: m0 halves twice over and adds, Hs = 4 sqrt(2 x 0.0625 / 2) = 1 m; the
    // mean direction between 210 and 240; depth 20 m; wind 7.07 m/s from 225.
    EXPECT_EQ(read_file(folder / "h.dat"), crlf({"   0 98  1  1  0   1.00  10.0  10.0  225.   7.1  225."}));
    const std::string report = read_file(folder / "h.json");
    EXPECT_NE(report.find("\"interpolated_from\":[{\"index\":1,\"name\":\"west\",\"weight\":0.5,"), std::string::npos)
        << report;
    EXPECT_NE(report.find("{\"index\":2,\"name\":\"east\",\"weight\":0.5,"), std::string::npos) << report;
    // The table's DEPTH is the mean of 10 and 30.
    EXPECT_NE(read_file(folder / "h.txt").find("20.0000\r\n"), std::string::npos);

    const RunResult on_point = run_with(folder, {"--files", "two.spec", "--step", "6", "--near", "11,0",
                                                 "--interpolate", "idw", "--azimuth", "300", "--output", "e.eng"});
    EXPECT_EQ(on_point.exit_status, 0) << on_point.err;
    EXPECT_EQ(read_file(folder / "e.dat"), crlf({"   0 98  1  1  0   1.00  10.0  10.0  210.  10.0  270."}));
    // Refused: another word than nearest or idw, and a station not chosen by position.
    const RunResult word = run_with(folder, {"--files", "two.spec", "--step", "6", "--near", "11,0", "--interpolate",
                                             "linear", "--azimuth", "300", "--output", "x.eng"});
    EXPECT_EQ(word.exit_status, 2);
    EXPECT_EQ(word.err, "stationspec: --interpolate \"linear\" is neither nearest nor idw (see stationspec --help)\n");
    const RunResult by_site = run_with(folder, {"--files", "two.spec", "--step", "6", "--site", "east", "--interpolate",
                                                "idw", "--azimuth", "300", "--output", "x.eng"});
    EXPECT_EQ(by_site.exit_status, 2);
    EXPECT_EQ(by_site.err,
              "stationspec: --interpolate goes with --near (or near= lines): a station by position (see "
              "stationspec --help)\n");
}

// --list shows each file's points; a longitude of seven columns that runs into the
// latitude before it ("35.25-175.35") is read as two numbers.
TEST(PointTextRun, ListShowsThePoints) {
    const fs::path folder = scratch_folder();
    Ww3TextFile ww3 = ww3_series({"19980101 000000"}, {1.0});
    ww3.points[1].longitude = -175.35;
    ww3.points[1].latitude = 35.25;
    write_file(folder / "w.spec", stationspec::testing::ww3_text(ww3));
    ASSERT_NE(read_file(folder / "w.spec").find(" 35.25-175.35"), std::string::npos);
    write_file(folder / "s.spc", stationspec::testing::swan_text(swan_series({"19980101.000000"}, {1.0})));
    const RunResult w = run_with(folder, {"--list", "w.spec"});
    EXPECT_EQ(w.exit_status, 0) << w.err;
    EXPECT_EQ(w.out,
              "index\tname\tlongitude\tlatitude\tdepth\n"
              "1\tnorth\t-81.5000\t30.2500\t20.50\n"
              "2\tsouth pier\t-175.3500\t35.2500\t12.00\n");
    const RunResult s = run_with(folder, {"--list", "s.spc"});
    EXPECT_EQ(s.exit_status, 0) << s.err;
    EXPECT_EQ(s.out,
              "index\tname\tlongitude\tlatitude\tdepth\n"
              "1\t\t-81.5000\t30.2500\t\n"
              "2\t\t-80.2500\t29.0000\t\n");
}

// The dialogue reads time-step files alone: a file of point spectra there is read as any
// time-step file is, failing as one whose title is not a format's would. The command line's
// --first names it for what it is.
TEST(PointTextRun, TheDialogueReadsTimeStepFilesAlone) {
    const std::string ww3 = stationspec::testing::ww3_text(ww3_series({"19980101 000000"}, {1.0}));
    std::string unknown = ww3;
    unknown.replace(1, 21, "NOT A FORMAT SPECTRAX");
    const std::string answers = "st198001010000.spc\n0\n99999999\n6\nout.eng\n2 3\n20\n0\n0\n";
    std::vector<RunResult> runs;
    for (const std::string* text : std::vector<const std::string*>{&ww3, &unknown}) {
        const fs::path folder = scratch_folder() / std::to_string(runs.size());
        fs::create_directories(folder);
        write_file(folder / "st198001010000.spc", *text);
        runs.push_back(run_program(folder, answers));
    }
    EXPECT_EQ(runs[0].exit_status, runs[1].exit_status);
    EXPECT_NE(runs[0].exit_status, 0);
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_EQ(runs[0].err, runs[1].err);

    const fs::path folder = scratch_folder();
    write_file(folder / "w.spec", ww3);
    const RunResult first = run_with(
        folder, {"--first", "w.spec", "--step", "6", "--site", "north", "--azimuth", "300", "--output", "x.eng"});
    EXPECT_EQ(first.exit_status, 2);
    EXPECT_EQ(first.err,
              "stationspec: --first \"w.spec\" is a file of WAVEWATCH III text point spectra: give such a series by "
              "--files (see stationspec --help)\n");
}

}  // namespace
