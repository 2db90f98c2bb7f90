// What the program's arguments ask for: each good command line gives the request it
// names, each bad one a single refusal line that points to --help.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "station_request_print.h"

namespace {

namespace fs = std::filesystem;
using namespace stationspec::app;
using Arguments = std::vector<std::string>;

// Puts the program's name in front, as main would receive it. The pointers borrow from the
// caller's strings, which outlive the call, and no null pointer closes the list, so the count
// alone bounds it.
CommandLine parse(const Arguments& arguments) {
    std::vector<const char*> argv = {"stationspec"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return parse_command_line(int(argv.size()), argv.data());
}

// A complete command line that is accepted as it stands, so that a test which changes one thing
// sees the effect of that thing alone. It must stay a list of option and value pairs, because
// changed() walks it two at a time.
const Arguments one_station = {"--first", "st198001010000.spc", "--step",         "6", "--station", "118,11", "--depth",
                               "20",      "--output",           "out/example.eng"};

// The one-station command line with an option's value replaced, or the option left out.
Arguments changed(const std::string& option, const std::optional<std::string>& value) {
    Arguments arguments;
    bool replaced = false;
    // The even length of the list keeps k + 1 in range.
    for (std::size_t k = 0; k < one_station.size(); k += 2) {
        if (one_station[k] == option) {
            replaced = true;
            // Leaves out the option together with its value; a value left behind would be refused
            // as a stray argument instead of showing that the option is needed.
            if (!value) continue;
            arguments.insert(arguments.end(), {option, *value});
        } else {
            arguments.insert(arguments.end(), {one_station[k], one_station[k + 1]});
        }
    }
    // An option that the base line lacks, such as --jobs, goes at the end. One that it has, such
    // as --step, was replaced in its place, since adding it again would be refused as given twice.
    if (!replaced && value) arguments.insert(arguments.end(), {option, *value});
    return arguments;
}

// The list is taken by value, so one_station itself is not altered. Nothing is replaced here:
// adding --step to the base line gives it twice, which is how the repeated option is tested.
Arguments with(Arguments arguments, const Arguments& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// An empty list still passes the program's name, so the parser sees a count of 1.
TEST(CommandLine, NoArgumentsIsTheDialogue) { EXPECT_TRUE(std::holds_alternative<DialogueRun>(parse({}))); }

TEST(CommandLine, HelpAndVersionAreShownTexts) {
    const CommandLine help = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<ShownText>(help));
    // Pieces of the help rather than its whole text, so that its wording can change around them;
    // the last is the heading of the stations table's columns.
    for (const char* fragment : {"Usage: stationspec", "--first PATH", "--stations FILE", "--boundary-depth",
                                 "ni nj  depth  boundary_depth  azimuth  output"}) {
        EXPECT_NE(std::get<ShownText>(help).text.find(fragment), std::string::npos) << fragment;
    }
    // Help wins over anything else on the line, even a refused value.
    EXPECT_TRUE(std::holds_alternative<ShownText>(parse(with(changed("--step", "0"), {"-h"}))));

    const CommandLine version = parse({"--version"});
    ASSERT_TRUE(std::holds_alternative<ShownText>(version));
    const std::string& text = std::get<ShownText>(version).text;
    EXPECT_TRUE(text.starts_with("stationspec ")) << text;
    // Two dots on the first line stand for a version of three parts, such as 1.2.3. Later lines
    // are left out of the count because they may hold dots of their own.
    const std::string first_line = text.substr(0, text.find('\n'));
    EXPECT_EQ(std::count(first_line.begin(), first_line.end(), '.'), 2) << text;
    EXPECT_TRUE(text.ends_with("\n")) << text;
}

TEST(CommandLine, OneStationTakesTheDefaultsWhereTheDialogueHasThem) {
    const CommandLine parsed = parse(one_station);
    ASSERT_TRUE(std::holds_alternative<SeriesRequest>(parsed));
    const SeriesRequest& request = std::get<SeriesRequest>(parsed);
    EXPECT_EQ(request.first_path, "st198001010000.spc");
    EXPECT_EQ(request.start, 0);
    // Without --start and --end the range runs from 0 to the largest number of eight digits, which
    // leaves out no stamp written like 98010106.
    EXPECT_EQ(request.end, 99999999);
    EXPECT_EQ(request.step_hours, 6);
    // Zero can only mean that --jobs was not given, since a zero on the command line is refused.
    EXPECT_EQ(request.jobs, 0u);
    // This check ends the test on a wrong count, before stations[0] could read past the end of an
    // empty list.
    ASSERT_EQ(request.stations.size(), 1u);
    // Boundary depth and azimuth fall back to 0, and the table's and series' paths come from
    // --output with the letters after its dot exchanged: example.eng gives example.txt and
    // example.dat.
    EXPECT_EQ(
        request.stations[0],
        (StationRequest{118, 11, 20.0f, 0.0f, 0.0f, "out/example.eng", "out/example.txt", "out/example.dat", {}}));
}

// Mixes the forms --option=value and --option value. The values also try a leading minus that must
// not be taken for an option, a plus sign, an exponent (1e1 is 10), a dot in a folder's name and
// an output path longer than the dialogue's 30-character field.
TEST(CommandLine, OneStationTakesEveryOptionInEitherForm) {
    const CommandLine parsed =
        parse({"--first=data/v1.2/sjcspc199801010000.spc", "--start", "98010106", "--end=98013118", "--step", "3",
               "--station", "-4,+7", "--depth", "12.5", "--boundary-depth", "1e1", "--azimuth", "+1e1", "--output",
               "a_path_far_longer_than_thirty_characters/station.eng", "--jobs", "8"});
    ASSERT_TRUE(std::holds_alternative<SeriesRequest>(parsed));
    const SeriesRequest& request = std::get<SeriesRequest>(parsed);
    EXPECT_EQ(request.first_path, "data/v1.2/sjcspc199801010000.spc");
    EXPECT_EQ(request.start, 98010106);
    EXPECT_EQ(request.end, 98013118);
    EXPECT_EQ(request.step_hours, 3);
    EXPECT_EQ(request.jobs, 8u);
    ASSERT_EQ(request.stations.size(), 1u);
    const std::string folder = "a_path_far_longer_than_thirty_characters/";
    EXPECT_EQ(
        request.stations[0],
        (StationRequest{
            -4, 7, 12.5f, 10.0f, 10.0f, folder + "station.eng", folder + "station.txt", folder + "station.dat", {}}));
}

TEST(CommandLine, ManyStationsComeFromTheTable) {
    // The process number in the folder's name keeps test programs that run at the same time from
    // writing over each other's table.
    const fs::path folder = fs::temp_directory_path() / ("stationspec-run-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path table = folder / "stations.txt";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the parser opens it. The table holds a comment, a row parted by blanks and a
    // row parted by commas.
    std::ofstream(table) << "# north and south\n118 11 20 10 190 out/north.eng\n120,14,15,0,0,out/south.eng\n";
    const CommandLine parsed = parse({"--first", "st198001010000.spc", "--step", "6", "--stations", table.string()});
    // Removed before the first ASSERT, which would leave the function on failure and the folder
    // behind. The checks below need only the parsed request, not the file.
    fs::remove_all(folder);
    ASSERT_TRUE(std::holds_alternative<SeriesRequest>(parsed));
    const SeriesRequest& request = std::get<SeriesRequest>(parsed);
    // Three lines give two stations, as the comment line makes none.
    ASSERT_EQ(request.stations.size(), 2u);
    EXPECT_EQ(request.stations[0].azimuth, 190.0f);
    EXPECT_EQ(request.stations[1].ni, 120);
    EXPECT_EQ(request.stations[1].dat_path, "out/south.dat");
}

// The message must contain the text in says; the prefix, the pointer to --help and the single line
// are checked alike for each case.
struct RefusedCase {
    Arguments arguments;
    std::string says;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase. A failed case is then shown as its command line.
void PrintTo(const RefusedCase& refused, std::ostream* out) {
    for (const std::string& argument : refused.arguments) *out << argument << ' ';
}

class RefusedCommandLines : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommandLines, GiveOneLineThatSaysWhyAndPointsToHelp) {
    const CommandLine parsed = parse(GetParam().arguments);
    ASSERT_TRUE(std::holds_alternative<RefusedCommandLine>(parsed));
    // Refers into parsed, which therefore has to live as long as the checks below.
    const std::string& message = std::get<RefusedCommandLine>(parsed).message;
    EXPECT_TRUE(message.starts_with("stationspec: ")) << message;
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("(see stationspec --help)")) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// Most cases alter one thing in the accepted line, so the expected text can come from that alone.
// "--bogus (see" shows that the message stops after the first unknown option and names neither its
// value nor --also. An empty --first is told apart from a missing one, and -6 is read as a value,
// not as an option. The output v1.2/example fails because its only dot is the folder's, and
// out/a.txt because the derived table would have the same name.
INSTANTIATE_TEST_SUITE_P(
    Each, RefusedCommandLines,
    testing::Values(RefusedCase{{"--bogus"}, "unknown option --bogus"},
                    RefusedCase{with(one_station, {"--bogus", "1", "--also"}), "unknown option --bogus (see"},
                    RefusedCase{with(one_station, {"stray"}), "unexpected argument stray"},
                    RefusedCase{{"--step"}, "--step needs a value"},
                    RefusedCase{with(one_station, {"--step", "3"}), "--step is given more than once"},
                    RefusedCase{changed("--first", std::nullopt), "--first is needed"},
                    RefusedCase{changed("--first", ""), "--first needs a file name"},
                    RefusedCase{changed("--step", std::nullopt), "--step is needed"},
                    RefusedCase{
                        changed("--step", "0"),
                        "--step: time step must be at least 1 hour (the answer was 0 hours, which would name the same "
                        "file again and again)"},
                    RefusedCase{changed("--step", "-6"), "(the answer was -6 hours"},
                    RefusedCase{changed("--step", "six"), "--step \"six\" is not a whole number"},
                    RefusedCase{changed("--start", "98.01"), "--start \"98.01\" is not a whole number"},
                    RefusedCase{changed("--end", "never"), "--end \"never\" is not a whole number"},
                    RefusedCase{changed("--jobs", "0"), "--jobs \"0\" is not a whole number of 1 or more"},
                    RefusedCase{changed("--jobs", "-2"), "--jobs \"-2\" is not a whole number of 1 or more"},
                    RefusedCase{changed("--station", std::nullopt), "--station is needed"},
                    RefusedCase{changed("--station", "118"), "--station \"118\" is not two whole numbers ni,nj"},
                    RefusedCase{changed("--station", "118,x"), "--station \"118,x\" is not two whole numbers ni,nj"},
                    RefusedCase{changed("--depth", std::nullopt), "--depth is needed"},
                    RefusedCase{changed("--depth", "deep"), "--depth \"deep\" is not a number"},
                    RefusedCase{changed("--boundary-depth", "nan"), "--boundary-depth \"nan\" is not a number"},
                    RefusedCase{changed("--azimuth", "north"), "--azimuth \"north\" is not a number"},
                    RefusedCase{changed("--output", std::nullopt), "--output is needed"},
                    RefusedCase{changed("--output", "v1.2/example"),
                                "--output: the model spectrum file name \"v1.2/example\" "
                                "needs a \".\" in the file's own name"},
                    RefusedCase{changed("--output", "out/a.txt"), "already has \"txt\" after its \".\""},
                    RefusedCase{{"--first", "st.spc", "--step", "6", "--stations", "stations.txt", "--depth", "20"},
                                "--depth belongs to a run of one station"},
                    RefusedCase{{"--first", "st.spc", "--step", "6", "--stations", "/no/such/stations.txt"},
                                "the stations table \"/no/such/stations.txt\" cannot be read"}));

}  // namespace
