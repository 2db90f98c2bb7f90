// The program run with arguments: the usage and version texts, and the command lines and
// stations tables that are refused before any file is touched.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Runs the built program with arguments and checks its status and both output streams to the
// letter or by pattern. Two tests cover the help and version texts; the others are driven by
// tables of rows. Refused rows must end with status 2, one line of error and an untouched folder,
// while accepted rows take values at the edges of the same rules and must write a step. The last
// table gives the dialogue values that the command line refuses and expects them to run on. The
// argument lists and the message endings are constants built one from another, so their order in
// the file matters.
const std::string first_name = "st198001010000.spc";

// One time step with records for stations 1,1 and 2,3. The runs that are accepted ask for 2,3,
// which is not the first record.
std::string first_file() {
    const std::vector<double> frequencies = {0.05, 0.10, 0.15};
    return spectrum_file(3, 35, 270.0, frequencies, {record(80010100, 1, 1, 3, 35), record(80010100, 2, 3, 3, 35)});
}

TEST(CommandLineRun, HelpShowsTheUsageOnStandardOutput) {
    const fs::path folder = scratch_folder();
    const RunResult result = run_with(folder, {"--help"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    // Only fragments are looked for, so the help may be reworded around them, but each option
    // listed here must stay in it with its argument spelled this way.
    for (const char* fragment : {"Usage: stationspec [OPTIONS]", "--first PATH", "--step HOURS", "--station NI,NJ",
                                 "--output PATH", "--stations FILE", "--jobs N", "--list FILE", "--report PATH",
                                 "--dump-legacy FOLDER", "--files-from FILE", "--dry-run", "--completion bash|zsh",
                                 "  site=41008          -      10              out/buoy.eng\n", "Without arguments"}) {
        EXPECT_NE(result.out.find(fragment), std::string::npos) << fragment;
    }
    EXPECT_TRUE(result.out.ends_with("\n"));
    EXPECT_TRUE(snapshot(folder).empty());
}

// -V and --version name the version and the formats this build reads.
TEST(CommandLineRun, VersionShowsTheNameTheProjectsVersionAndTheFormatsRead) {
    // What follows builds one regular expression for the whole output, with the same build macros
    // that decide what the program can read. Formats and libraries must be added in the order in
    // which the program prints them, since the match allows no other.
    std::string formats = "plain text";
#ifdef STATIONSPEC_GZIP
    formats += ", gzip";
#endif
#ifdef STATIONSPEC_ZSTD
    formats += ", zstd";
#endif
#ifdef STATIONSPEC_XZ
    formats += ", xz";
#endif
#ifdef STATIONSPEC_BZIP2
    formats += ", bzip2";
#endif
    // The compression libraries opened by their sonames, each named with its format.
    std::string libraries;
    // Escapes the parentheses around the format but not the dots of the soname, which are escaped
    // for the whole list further down. In a build that defines no soname nothing calls it, hence
    // maybe_unused.
    [[maybe_unused]] const auto add = [&](const char* soname, const char* format) {
        libraries += (libraries.empty() ? "" : ", ") + std::string(soname) + " \\(" + format + "\\)";
    };
#if defined(STATIONSPEC_GZIP_ISAL) && defined(STATIONSPEC_ISAL_SONAME)
    add(STATIONSPEC_ISAL_SONAME, "gzip");
#endif
#if defined(STATIONSPEC_GZIP_ZLIB) && defined(STATIONSPEC_ZLIB_SONAME)
    add(STATIONSPEC_ZLIB_SONAME, "gzip");
#endif
#if defined(STATIONSPEC_ZSTD) && defined(STATIONSPEC_ZSTD_SONAME)
    add(STATIONSPEC_ZSTD_SONAME, "zstd");
#endif
#if defined(STATIONSPEC_XZ) && defined(STATIONSPEC_XZ_SONAME)
    add(STATIONSPEC_XZ_SONAME, "xz");
#endif
#if defined(STATIONSPEC_BZIP2) && defined(STATIONSPEC_BZIP2_SONAME)
    add(STATIONSPEC_BZIP2_SONAME, "bzip2");
#endif
    if (!libraries.empty()) {
        // A bare dot would match any character. With a soname such as libz.so.1, the entry becomes
        // libz\.so\.1 \(gzip\). The newline is put in front here, so that without libraries the
        // pattern has no such line at all.
        libraries = "\ncompression libraries: " + std::regex_replace(libraries, std::regex("\\."), "\\.") +
                    ", each opened at the first file it decodes";
    }
    // Stays empty in a build without NetCDF, and the pattern then ends after the line of point
    // spectra.
    std::string module_line;
#ifdef STATIONSPEC_NETCDF
    // The folder of the build can hold characters that mean something in a regular expression, so
    // each of them gets a backslash: build-c++ becomes build-c\+\+. In the replacement, $& stands
    // for the matched character.
    formats += ", NetCDF point spectra";
    // The module beside the build's program.
    module_line = "NetCDF module: " +
                  std::regex_replace(fs::path(STATIONSPEC_BINARY).parent_path().string(),
                                     std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                  "/stationspec-netcdf\\.so\n";
#endif
    std::string points = "WAVEWATCH III text point spectra, SWAN spectral text \\(two-dimensional\\)";
#ifdef STATIONSPEC_NETCDF
    // The NetCDF formats go in front, so the text formats close the line in either build.
    points = "WAVEWATCH III NetCDF point spectra, ERA5 2-D wave spectra, SWAN NetCDF spectra, " + points;
#endif
    for (const char* option : {"--version", "-V"}) {
        const RunResult result = run_with(scratch_folder(), {option});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        // regex_match takes the whole output, so an extra or missing line fails too. The version
        // is held only to its form, three numbers with dots between them, and a new release needs
        // no change here.
        EXPECT_TRUE(std::regex_match(
            result.out, std::regex("stationspec [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                   "reads time-step files: " +
                                   formats + libraries + "\nreads point spectra: " + points + "\n" + module_line)))
            << result.out;
    }
}

// One refused command line. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores and must be unique within its table; the arguments are run in a folder
// that already holds the first time-step file.
struct RefusedRun {
    std::string name;
    std::vector<std::string> arguments;
    std::string stations_table;  // written as stations.txt when not empty
    std::string err;             // the whole of standard error
};

class RefusedRuns : public testing::TestWithParam<RefusedRun> {};

TEST_P(RefusedRuns, EndWithStatus2AndOneLineAndLeaveEveryFileAsItWas) {
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, first_file());
    if (!GetParam().stations_table.empty()) write_file(folder / "stations.txt", GetParam().stations_table);
    // The table is written before this snapshot, so the comparison at the end also covers the
    // table and the first file, which some rows name as an output or a report.
    const auto before = snapshot(folder);

    const RunResult result = run_with(folder, GetParam().arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    // The text is already known to equal the row's, so this guards the rows themselves: an
    // expected message that runs over two lines fails here.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(snapshot(folder), before);
}

// Built from first_name, and one_station further down from this. Such constants are set up in the
// order of their definition within a file, so moving one above what it uses would read a string or
// list not yet made.
const std::vector<std::string> series = {"--first", first_name, "--step", "6"};

// The first list is taken by value and the copy is extended, so series and one_station stay as
// they are for the next row.
std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Each, RefusedRuns,
    testing::Values(
        RefusedRun{
            "UnknownOption", {"--bogus", "1"}, "", "stationspec: unknown option --bogus (see stationspec --help)\n"},
        RefusedRun{"ProgressOfNoKnownKind",
                   with(series, {"--station", "2,3", "--depth", "20", "--output", "a.eng", "--progress=sometimes"}), "",
                   "stationspec: --progress \"sometimes\" is not auto, always or never (see stationspec --help)\n"},
        RefusedRun{"QuietAndVerbose",
                   with(series, {"--station", "2,3", "--depth", "20", "--output", "a.eng", "-q", "-v"}), "",
                   "stationspec: --quiet and --verbose ask for opposite things; give one (see stationspec --help)\n"},
        RefusedRun{"StepBelowOneHour",
                   {"--first", first_name, "--step", "0", "--station", "2,3", "--depth", "20", "--output", "a.eng"},
                   "",
                   "stationspec: --step: time step must be at least 1 hour (the answer was 0 hours, which would "
                   "name the same file again and again) (see stationspec --help)\n"},
        RefusedRun{"OutputOverTheFirstFile",
                   with(series, {"--station", "2,3", "--depth", "20", "--output", "./" + first_name}), "",
                   "stationspec: --output: the output file \"./" + first_name +
                       "\" would overwrite the spectrum file \"" + first_name +
                       "\"; choose another output name (see stationspec --help)\n"},
        RefusedRun{"BadStationsLine", with(series, {"--stations", "stations.txt"}),
                   "# ni nj depth boundary_depth azimuth output\n2 3 20 10 190 a.eng\n1 1 x 10 190 b.eng\n",
                   "stationspec: the stations table stations.txt, line 3: depth \"x\" is not a number (see stationspec "
                   "--help)\n"},
        RefusedRun{
            "StationsSharingAnOutput", with(series, {"--stations", "stations.txt"}),
            "2 3 20 10 190 out.eng\n\n1,1,20,10,190,out.eng\n",
            "stationspec: the stations table stations.txt, line 3: the output file \"out.eng\" is also an output of "
            "the stations table stations.txt, line 1; each station needs output files of its own (see stationspec "
            "--help)\n"},
        RefusedRun{"StationsTableOutputOverTheFirstFile", with(series, {"--stations", "stations.txt"}),
                   "2 3 20 10 190 st198001010000.spc\n",
                   "stationspec: the stations table stations.txt, line 1: the output file \"st198001010000.spc\" would "
                   "overwrite "
                   "the spectrum file \"st198001010000.spc\"; choose another output name (see stationspec --help)\n"}),
    [](const testing::TestParamInfo<RefusedRun>& run) { return run.param.name; });

// Values that cannot be meant, refused before the first file is opened: on the command
// line, and in a stations table with the table's line.
const std::vector<std::string> one_station = with(series, {"--station", "2,3", "--output", "a.eng"});
// 0 is outside and 11000 inside: the rows below refuse 0 and 11000.5, and AcceptedValues takes
// 11000.
const std::string station_rule =
    " is not a station depth: it must be more than 0 m and at most 11000 m, the depth of the deepest sea";
// Unlike a station depth, 0 has a meaning here, so the range has a gap: 0 passes, 0.005 is refused
// and 0.01 passes again.
const std::string boundary_rule =
    " is not a boundary depth: it must be 0 to skip the depth transform, or from 0.01 m to 11000 m, the depth of "
    "the deepest sea";
// Used for a stamp with a wrong number of digits, such as the seven of 8010100. Ten digits, and a
// month, day or hour out of range, have messages of their own.
const std::string stamp_rule =
    " is not a stamp of eight digits yymmddhh (year, month, day and hour, two digits each), nor 0 or 99999999 for "
    "no limit";
// Ends each message of the table below, newline included, so a row adds nothing after it. The
// dialogue's messages must not hold this hint, which DialogueAnswers checks.
const std::string see_help = " (see stationspec --help)\n";

// Stamps are checked as calendar dates: 81022900 fails because year 81 is no leap year. The depth
// 1e-40 with boundary depth 10 is refused for the pair, as the transform's factor would pass
// 1e+38, close to the largest single-precision number. A report may not replace an input or an
// output, and a.txt counts as an output although the command line only names a.eng, since a
// station's files share one stem. The same depth rules hold in a table, where the message gives
// the line and the column's name instead of the option.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedRuns,
    testing::Values(
        RefusedRun{"NegativeDepth", with(one_station, {"--depth", "-5"}), "",
                   "stationspec: --depth \"-5\"" + station_rule + see_help},
        RefusedRun{"ZeroDepth", with(one_station, {"--depth", "0"}), "",
                   "stationspec: --depth \"0\"" + station_rule + see_help},
        RefusedRun{"DepthBelowTheDeepestSea", with(one_station, {"--depth", "11000.5"}), "",
                   "stationspec: --depth \"11000.5\"" + station_rule + see_help},
        RefusedRun{"NegativeBoundaryDepth", with(one_station, {"--depth", "20", "--boundary-depth", "-3"}), "",
                   "stationspec: --boundary-depth \"-3\"" + boundary_rule + see_help},
        RefusedRun{"BoundaryDepthThatWouldSkip", with(one_station, {"--depth", "20", "--boundary-depth", "0.005"}), "",
                   "stationspec: --boundary-depth \"0.005\"" + boundary_rule + see_help},
        RefusedRun{"HugeBoundaryDepth", with(one_station, {"--depth", "20", "--boundary-depth", "1e38"}), "",
                   "stationspec: --boundary-depth \"1e38\"" + boundary_rule + see_help},
        RefusedRun{"TransformBeyondAnyReal", with(one_station, {"--depth", "1e-40", "--boundary-depth", "10"}), "",
                   "stationspec: --depth \"1e-40\" with --boundary-depth \"10\": the depth transform from the "
                   "boundary depth 10 m to the station depth 1e-40 m would multiply the most oblique energies by "
                   "more than 1e+38, too much for the wave parameters to stay finite; give a station depth nearer "
                   "the boundary depth" +
                       see_help},
        RefusedRun{"TenDigitStamp", with(one_station, {"--depth", "20", "--start", "1998010106"}), "",
                   "stationspec: --start \"1998010106\" has ten digits: a stamp is yymmddhh, without the century, "
                   "as in \"98010106\"" +
                       see_help},
        RefusedRun{"SevenDigitStamp", with(one_station, {"--depth", "20", "--end", "8010100"}), "",
                   "stationspec: --end \"8010100\"" + stamp_rule + see_help},
        RefusedRun{"NoSuchMonth", with(one_station, {"--depth", "20", "--start", "80130100"}), "",
                   "stationspec: --start \"80130100\" has month 13: months go from 01 to 12" + see_help},
        RefusedRun{"NoLeapDay", with(one_station, {"--depth", "20", "--end", "81022900"}), "",
                   "stationspec: --end \"81022900\" has day 29: month 02 of year 81 has days 01 to 28" + see_help},
        RefusedRun{"NoSuchHour", with(one_station, {"--depth", "20", "--end", "80010124"}), "",
                   "stationspec: --end \"80010124\" has hour 24: hours go from 00 to 23" + see_help},
        RefusedRun{
            "StartAfterEnd", with(one_station, {"--depth", "20", "--start", "80010112", "--end", "80010100"}), "",
            "stationspec: --start 80010112 is after --end 80010100: the window would hold no time step" + see_help},
        RefusedRun{"NegativeStep",
                   {"--first", first_name, "--step", "-6", "--station", "2,3", "--depth", "20", "--output", "a.eng"},
                   "",
                   "stationspec: --step: time step must be at least 1 hour (the answer was -6 hours, which would "
                   "name the same file again and again)" +
                       see_help},
        RefusedRun{"ListWithAnotherOption",
                   {"--list", first_name, "--step", "6"},
                   "",
                   "stationspec: --step does not go with --list, which only lists the records of one file" + see_help},
        RefusedRun{"ReportOverTheFirstFile", with(one_station, {"--depth", "20", "--report", "./" + first_name}), "",
                   "stationspec: --report \"./" + first_name +
                       "\" would overwrite the first time-step file; choose another name" + see_help},
        RefusedRun{"ReportOverAnOutput", with(one_station, {"--depth", "20", "--report", "a.txt"}), "",
                   "stationspec: --report \"a.txt\" is also an output of station 2,3; choose another name" + see_help},
        RefusedRun{"ReportOverTheStationsTable",
                   with(series, {"--stations", "stations.txt", "--report", "stations.txt"}), "2 3 20 0 0 a.eng\n",
                   "stationspec: --report \"stations.txt\" would overwrite the stations table; choose another name" +
                       see_help},
        RefusedRun{"ReportOverALaterFileOfAList",
                   {"--files", first_name, "st198001010600.spc", "--step", "6", "--station", "2,3", "--depth", "20",
                    "--output", "a.eng", "--report", "./st198001010600.spc"},
                   "",
                   "stationspec: --report \"./st198001010600.spc\" would overwrite the time-step file "
                   "\"st198001010600.spc\"; choose another name" +
                       see_help},
        RefusedRun{"ReportInNoFolder", with(one_station, {"--depth", "20", "--report", "none/r.json"}), "",
                   "stationspec: --report \"none/r.json\": its folder \"none\" cannot be written (No such file or "
                   "directory)" +
                       see_help},
        RefusedRun{"TableDepth", with(series, {"--stations", "stations.txt"}), "2 3 20 0 0 a.eng\n1 1 -5 0 0 b.eng\n",
                   "stationspec: the stations table stations.txt, line 2: depth \"-5\"" + station_rule + see_help},
        RefusedRun{
            "TableBoundaryDepth", with(series, {"--stations", "stations.txt"}), "1 1 20 1e38 0 b.eng\n",
            "stationspec: the stations table stations.txt, line 1: boundary_depth \"1e38\"" + boundary_rule + see_help},
        RefusedRun{"TableTransform", with(series, {"--stations", "stations.txt"}), "# a\n\n1 1 1e-40 10 0 b.eng\n",
                   "stationspec: the stations table stations.txt, line 3: depth \"1e-40\" with boundary_depth \"10\": "
                   "the depth "
                   "transform from the boundary depth 10 m to the station depth 1e-40 m would multiply the most "
                   "oblique energies by more than 1e+38, too much for the wave parameters to stay finite; give a "
                   "station depth nearer the boundary depth" +
                       see_help}),
    [](const testing::TestParamInfo<RefusedRun>& run) { return run.param.name; });

// The edges of each rule are values a run takes: it converts the station's one record.
class AcceptedValues : public testing::TestWithParam<std::vector<std::string>> {};

// The folder holds the first file alone, so a run that asks for no end must also accept that the
// series stops there. Each row's window has to include the record's stamp 80010100, or no step
// would be written.
TEST_P(AcceptedValues, RunAndWriteTheStep) {
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, first_file());
    const RunResult result = run_with(folder, with(one_station, GetParam()));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // Nothing but the warnings of a transform that adds energy.
    std::istringstream lines(result.err);
    // Most streams of messages here would be a failure even with status 0, so each line must be
    // the one warning that is allowed. No lines at all pass as well.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("stationspec: station 2,3 (a.eng): warning: the station depth ")) << line;
    }
    EXPECT_NE(read_file(folder / "a.dat"), "");
}

// Each row sits on the accepted side of a rule: 11000 and 0.01 are the ends of the boundary range,
// and 1e-12 is a station depth small enough to warn but not to overflow. A start equal to the end
// still holds the one step, so both ends belong to the window. 29 February is taken in years 80
// and 00, and a plus sign before a stamp does not count as a digit. As numbers, 00010100 lies
// before 80010100, so that window includes the record.
INSTANTIATE_TEST_SUITE_P(
    Edges, AcceptedValues,
    testing::Values(std::vector<std::string>{"--depth", "11000", "--boundary-depth", "0.01"},
                    std::vector<std::string>{"--depth", "0.01", "--boundary-depth", "11000"},
                    std::vector<std::string>{"--depth", "20", "--boundary-depth", "0"},
                    std::vector<std::string>{"--depth", "1e-12", "--boundary-depth", "10"},
                    std::vector<std::string>{"--depth", "20", "--start", "0", "--end", "99999999"},
                    std::vector<std::string>{"--depth", "20", "--start", "80010100", "--end", "80010100"},
                    std::vector<std::string>{"--depth", "20", "--start", "00010100", "--end", "+80022923"},
                    std::vector<std::string>{"--depth", "20", "--start", "00022923"}));

}  // namespace

// The dialogue takes its answers as it always has: the values the command line refuses
// run on there, to the end they always had.
struct DialogueAnswer {
    std::string name;
    std::string start;
    // The line break between the two makes them two answers once they are put into the dialogue's
    // input.
    std::string depths;  // station depth, then boundary depth
    int exit_status = 0;
    std::string err_fragment;   // empty: nothing on standard error
    // Written as depths is, and run with the same start. It lets a row say that two answers mean
    // the same without listing any file's contents.
    std::string same_files_as;  // depths whose run leaves the same files, when not empty
};

class DialogueAnswers : public testing::TestWithParam<DialogueAnswer> {};

TEST_P(DialogueAnswers, RunAsBefore) {
    // Makes one complete run and returns its result with the files it left. It is called a second
    // time by rows that compare two answers.
    const auto run = [](const std::string& start, const std::string& depths) {
        std::string sub = depths;
        // Gives each pair of depths a folder of its own, as 20_-3 and 20_0, so that the second run
        // does not find the first one's outputs. The line break is replaced to keep the folder
        // name on one line.
        std::replace(sub.begin(), sub.end(), '\n', '_');
        const fs::path folder = scratch_folder() / sub;
        write_file(folder / first_name, first_file());
        // The answers in order: first file, start, an open end, a step of 6 hours, output,
        // station, the two depths and azimuth 0.
        RunResult result =
            run_program(folder, first_name + "\n" + start + "\n99999999\n6\na.eng\n2 3\n" + depths + "\n0\n");
        return std::pair(result, snapshot(folder));
    };
    const auto [result, files] = run(GetParam().start, GetParam().depths);
    EXPECT_EQ(result.exit_status, GetParam().exit_status) << result.err;
    if (GetParam().err_fragment.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(GetParam().err_fragment), std::string::npos) << result.err;
    }
    // Someone who answers questions has given no options, so a message here must not send them to
    // the help on options.
    EXPECT_EQ(result.err.find("see stationspec --help"), std::string::npos) << result.err;
    if (!GetParam().same_files_as.empty()) {
        // Both snapshots hold the same input file, so equality means that the outputs agree byte
        // for byte in whatever the snapshot records.
        EXPECT_EQ(files, run(GetParam().start, GetParam().same_files_as).second);
    }
}

// The depth -5 goes with a boundary depth of 10, because 0 would skip the transform in which the
// logarithm fails. A boundary depth of -3 leaves the same files as 0, so it skips the transform
// too. The start 1998010106 is taken as a plain number, far above the record's 80010100, so the
// only step lies before the window and the run ends with status 1.
INSTANTIATE_TEST_SUITE_P(Each, DialogueAnswers,
                         testing::Values(DialogueAnswer{"NegativeDepth", "0", "-5\n10", 1, "math error in log", ""},
                                         DialogueAnswer{"NegativeBoundaryDepthSkips", "0", "20\n-3", 0, "", "20\n0"},
                                         DialogueAnswer{"TenDigitStampRunsPastTheRecord", "1998010106", "20\n0", 1,
                                                        "no time step written", ""}),
                         [](const testing::TestParamInfo<DialogueAnswer>& run) { return run.param.name; });
