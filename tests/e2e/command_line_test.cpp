// The program run with arguments: the usage and version texts, and the command lines and
// stations tables that are refused before any file is touched.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

const std::string first_name = "st198001010000.spc";

std::string first_file() {
    const std::vector<double> frequencies = {0.05, 0.10, 0.15};
    return spectrum_file(3, 35, 270.0, frequencies, {record(80010100, 1, 1, 3, 35), record(80010100, 2, 3, 3, 35)});
}

TEST(CommandLineRun, HelpShowsTheUsageOnStandardOutput) {
    const fs::path folder = scratch_folder();
    const RunResult result = run_with(folder, {"--help"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    for (const char* fragment : {"Usage: stationspec [OPTIONS]", "--first PATH", "--step HOURS", "--station NI,NJ",
                             "--output PATH", "--stations FILE", "--jobs N", "Without arguments"}) {
        EXPECT_NE(result.out.find(fragment), std::string::npos) << fragment;
    }
    EXPECT_TRUE(result.out.ends_with("\n"));
    EXPECT_TRUE(snapshot(folder).empty());
}

// -V and --version name the version and the formats this build reads.
TEST(CommandLineRun, VersionShowsTheNameTheProjectsVersionAndTheFormatsRead) {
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
#ifdef STATIONSPEC_NETCDF
    formats += ", NetCDF point spectra";
#endif
    for (const char* option : {"--version", "-V"}) {
        const RunResult result = run_with(scratch_folder(), {option});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(std::regex_match(result.out, std::regex("stationspec [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                            "reads time-step files: " + formats + "\n")))
            << result.out;
    }
}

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
    const auto before = snapshot(folder);

    const RunResult result = run_with(folder, GetParam().arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(snapshot(folder), before);
}

const std::vector<std::string> series = {"--first", first_name, "--step", "6"};

std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Each, RefusedRuns,
    testing::Values(
        RefusedRun{
            "UnknownOption", {"--bogus", "1"}, "", "stationspec: unknown option --bogus (see stationspec --help)\n"},
        RefusedRun{"ProgressOfNoKnownKind", with(series, {"--station", "2,3", "--depth", "20", "--output", "a.eng",
                                                          "--progress=sometimes"}),
                   "", "stationspec: --progress \"sometimes\" is not auto, always or never (see stationspec --help)\n"},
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
                   "stationspec: stations.txt, line 3: depth \"x\" is not a number (see stationspec --help)\n"},
        RefusedRun{"StationsSharingAnOutput", with(series, {"--stations", "stations.txt"}),
                   "2 3 20 10 190 out.eng\n\n1,1,20,10,190,out.eng\n",
                   "stationspec: stations.txt, line 3: the output file \"out.eng\" is also an output of "
                   "stations.txt, line 1; each station needs output files of its own (see stationspec --help)\n"},
        RefusedRun{"StationsTableOutputOverTheFirstFile", with(series, {"--stations", "stations.txt"}),
                   "2 3 20 10 190 st198001010000.spc\n",
                   "stationspec: stations.txt, line 1: the output file \"st198001010000.spc\" would overwrite "
                   "the spectrum file \"st198001010000.spc\"; choose another output name (see stationspec --help)\n"}),
    [](const testing::TestParamInfo<RefusedRun>& run) { return run.param.name; });

}  // namespace
