// The stations of a scripted run: the table's lines, the output paths each station
// derives, and the refusals that keep every output file apart.
#include "app/station_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "station_request_print.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace stationspec::app;

// Runs the action and gives the refusal's message, checking its kind on the way, so each test that
// compares a message covers the kind too. An action that is not refused gives a text that matches
// no expected message, and an exception of another type passes through and fails the test.
std::string refusal_of(const auto& action) {
    try {
        action();
    } catch (const RequestRefusal& refusal) {
        EXPECT_EQ(refusal.kind(), stationspec::core::FailureKind::refused_request);
        return refusal.what();
    }
    return "(not refused)";
}

// A folder of its own for each test, in which the table files are written.
class StationTableFile : public testing::Test {
protected:
    void SetUp() override {
        // Static, so the scratch root is made once, at the first test's SetUp, and shared; each
        // test then works in a folder below it that has the test's name.
        static const test_support::ProcessScratch scratch("stationspec-run-");
        folder_ = scratch.root() / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Writes the content byte for byte and gives the path for read_station_table. The file name is
    // fixed, so a second call in one test replaces the first table.
    std::string table(const std::string& content) const {
        const fs::path path = folder_ / "stations.txt";
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    // Only builds the path; no file is made, which lets a test name one that is absent.
    std::string in_folder(const std::string& name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

TEST(StationTable, ReadsBlankAndCommaSeparatedLinesAroundCommentsAndBlankLines) {
    const std::string text =
        "# ni nj depth boundary_depth azimuth output\n"
        "\n"
        "118 11 20 10 190 out/north.eng   # the inlet\n"
        "  120,14,\t15.5 , 0,0,south.e\r\n"
        "   \t \n"
        "+7 -3 2.5e1 .5 347.75 v1.2/deep.eng.gz";
    const std::vector<TableStation> stations = parse_station_table(text, "stations.txt");
    ASSERT_EQ(stations.size(), 3u);

    // Line numbers count from 1 and include comments and blank lines, so a message points to the
    // line an editor shows.
    EXPECT_EQ(stations[0].line, 3);
    EXPECT_EQ(stations[0].station,
              (StationRequest{118, 11, 20.0f, 10.0f, 190.0f, "out/north.eng", "out/north.txt", "out/north.dat", {}}));
    EXPECT_EQ(stations[1].line, 4);
    // The CR of a CR LF line is not part of the name.
    EXPECT_EQ(stations[1].station,
              (StationRequest{120, 14, 15.5f, 0.0f, 0.0f, "south.e", "south.txt", "south.dat", {}}));
    EXPECT_EQ(stations[2].line, 6);
    // A leading plus, an exponent and a number without a leading digit are all taken: +7 is 7,
    // 2.5e1 is 25 and .5 is 0.5. The dot in the folder v1.2 is passed over, and the .gz stays
    // behind txt and dat.
    EXPECT_EQ(
        stations[2].station,
        (StationRequest{7, -3, 25.0f, 0.5f, 347.75f, "v1.2/deep.eng.gz", "v1.2/deep.txt.gz", "v1.2/deep.dat.gz", {}}));
}

TEST(StationTable, RoundsRealsOnceToSinglePrecision) {
    // 0.1 is not exactly a float; the value must be the float nearest the decimal, not a
    // double rounded twice or a sum of digits.
    const std::vector<TableStation> stations = parse_station_table("1 1 20.1 0.1 189.99999 a.eng\n", "t");
    ASSERT_EQ(stations.size(), 1u);
    // Compared exactly on purpose: EXPECT_FLOAT_EQ allows a few units in the last place and would
    // let a value rounded twice pass.
    EXPECT_EQ(stations[0].station.station_depth, 20.1f);
    EXPECT_EQ(stations[0].station.boundary_depth, 0.1f);
    EXPECT_EQ(stations[0].station.azimuth, 189.99999f);
}

// A line to be refused, and a part of the reason its message must give.
struct MalformedLine {
    std::string line;
    std::string says;
};

void PrintTo(const MalformedLine& line, std::ostream* out) { *out << '"' << line.line << '"'; }

class MalformedStationLine : public testing::TestWithParam<MalformedLine> {};

TEST_P(MalformedStationLine, IsRefusedWithTheFileTheLineAndTheReason) {
    // The bad line stands third, after a comment and a good station and before another good one.
    // The good stations do not save the table: one bad line refuses it whole.
    const std::string text = "# stations\n1 1 20 10 190 good.eng\n" + GetParam().line + "\n5 5 20 10 190 later.eng\n";
    const std::string message = refusal_of([&] { parse_station_table(text, "stations.txt"); });
    EXPECT_TRUE(message.starts_with("the stations table stations.txt, line 3: ")) << message;
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
}

// Some cases depend on the order of the parser's steps. The DEL inside a comment is refused, so
// control characters are looked for before comments are dropped, and a line of blanks alone is
// still too long. Of two CRs one belongs to the line end and the other is refused. The NUL case
// gives its length, 19 characters, the NUL and 5 more, because a plain literal would end at the
// NUL. 3000000000 is beyond a 32-bit int, and 1e60 is beyond a float though a double holds it.
INSTANTIATE_TEST_SUITE_P(
    EachKind, MalformedStationLine,
    testing::Values(MalformedLine{"1 2 x 10 190 a.eng", "depth \"x\" is not a number"},
                    MalformedLine{"1 2 20 ten 190 a.eng", "boundary_depth \"ten\" is not a number"},
                    MalformedLine{"1 2 20 10 inf a.eng", "azimuth \"inf\" is not a number"},
                    MalformedLine{"1 2 20 10 1e60 a.eng", "azimuth \"1e60\" is not a number"},
                    MalformedLine{"1.5 2 20 10 190 a.eng", "ni \"1.5\" is not a whole number"},
                    MalformedLine{"1 3000000000 20 10 190 a.eng", "nj \"3000000000\" is not a whole number"},
                    MalformedLine{"1 2 20 10 190", "5 values where a station has 6"},
                    MalformedLine{"1 2 20 10 190 a.eng extra", "7 values where a station has 6"},
                    MalformedLine{"1,,2 20 10 190 a.eng", "a value is missing between two commas"},
                    MalformedLine{", 1 2 20 10 190 a.eng", "a value is missing between two commas"},
                    MalformedLine{"1 2 20 10 190 a.eng,", "a value is missing between two commas"},
                    MalformedLine{"1 2 20 10 190 out.v2/a", "needs a \".\" in the file's own name"},
                    MalformedLine{"1 2 20 10 190 a.txt", "already has \"txt\" after its \".\""},
                    MalformedLine{"1 2 20 10 190 a.dat", "already has \"dat\" after its \".\""},
                    // A NUL would cut the name short where the system reads it.
                    MalformedLine{std::string("1 2 20 10 190 a.eng\0b.eng", 25), "a control character (byte 0x00)"},
                    MalformedLine{"1 2 20 10 190 a\x1b.eng", "a control character (byte 0x1b)"},
                    MalformedLine{"# a comment \x7f", "a control character (byte 0x7f)"},
                    MalformedLine{"1 2 20 10 190 a.eng\r\r", "a control character (byte 0x0d)"},
                    MalformedLine{std::string(longest_table_line + 1, ' '), "the line is longer than 1 MiB"}));

// A NetCDF series' table: a station by site or position, its depth given or the file's,
// no azimuth column; and the lines of one kind refused in a table of the other.
TEST(StationTable, ReadsNetcdfStationsBySiteOrPosition) {
    // The last argument selects the NetCDF form of the table. A depth of "-" takes the file's own,
    // and the two numbers of near= may be parted by a comma or a blank, yet count as one value of
    // the station's four.
    const std::vector<TableStation> stations = parse_station_table(
        "site=41008 - 10 a.eng\nnear=-80.87,31.4 15 0 b.eng\n near=+1.5 -2 20 0 c.eng\n", "t", true);
    ASSERT_EQ(stations.size(), 3u);
    EXPECT_EQ(stations[0].station.netcdf.site, "41008");
    EXPECT_TRUE(stations[0].station.netcdf.depth_from_file);
    EXPECT_EQ(stations[0].station.boundary_depth, 10.0f);
    EXPECT_EQ(stations[0].station.dat_path, "a.dat");
    EXPECT_EQ(stations[1].station.netcdf.near, (std::pair{-80.87, 31.4}));
    EXPECT_FALSE(stations[1].station.netcdf.depth_from_file);
    EXPECT_EQ(stations[1].station.station_depth, 15.0f);
    EXPECT_EQ(stations[2].station.netcdf.near, (std::pair{1.5, -2.0}));

    // Whole messages are compared here, so a change of wording in the parser has to be made here
    // as well. The five-value line is a NetCDF station with an azimuth too many, 95 lies beyond
    // the 90 degrees a latitude can have, and an empty site= does not take the next value as its
    // name.
    const struct {
        const char* line;
        bool netcdf;
        const char* refusal;
    } refused[] = {
        {"1 1 20 10 190 a.eng", true,
         "the stations table t, line 1: a NetCDF series takes its stations as site=NAME or near=LON,LAT"},
        {"site=north 20 10 a.eng", false,
         "the stations table t, line 1: site= and near= choose stations of NetCDF input"},
        {"site=north 20 10 190 a.eng", true,
         "the stations table t, line 1: 5 values where a NetCDF station has 4: site=NAME or near=LON,LAT, then depth "
         "boundary_depth "
         "output"},
        {"near=-80,95 20 10 a.eng", true,
         "the stations table t, line 1: near=-80,95 is not a position LON,LAT in degrees"},
        {"site= 20 10 a.eng", true, "the stations table t, line 1: site= needs a name"},
        {"site=a deep 10 a.eng", true, "the stations table t, line 1: depth \"deep\" is not a number"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(refusal_of([&] { parse_station_table(c.line, "t", c.netcdf); }), c.refusal) << c.line;
    }
}

TEST(StationTable, TakesTabsAndCrLfLineEnds) {
    // Tabs and blanks are mixed within one line, and the CR must not end up in the output name.
    const std::vector<TableStation> stations = parse_station_table("1\t1 20 10 190 a.eng\r\n", "t");
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].station.eng_path, "a.eng");
}

// A name of any length is shown by its start and end: a message stays a line.
TEST(StationTable, ALongNameIsShortenedInTheMessage) {
    // The name has no dot, so it is refused and quoted in the message. Of its 100008 characters
    // the first 150 remain, "start" and 145 x, then three dots, then the last 150, 147 x and
    // "end".
    const std::string name = "start" + std::string(100000, 'x') + "end";
    const std::string message = refusal_of([&] { parse_station_table("1 2 20 10 190 " + name + "\n", "t"); });
    EXPECT_NE(message.find("\"start" + std::string(145, 'x') + "..." + std::string(147, 'x') + "end\""),
              std::string::npos)
        << message.substr(0, 400);
    // The shortened name takes 303 characters, which leaves room for the file, the line and the
    // reason.
    EXPECT_LT(message.size(), 600u);
}

// A model spectrum name and the two names that must be derived from it.
struct DerivedNames {
    std::string eng, txt, dat;
};

void PrintTo(const DerivedNames& names, std::ostream* out) { *out << '"' << names.eng << '"'; }

class OutputPathDerivation : public testing::TestWithParam<DerivedNames> {};

TEST_P(OutputPathDerivation, PutsTxtAndDatAfterTheFirstDotOfTheFilesOwnName) {
    const OutputPaths paths = derive_output_paths(GetParam().eng);
    EXPECT_EQ(paths.txt_path, GetParam().txt);
    EXPECT_EQ(paths.dat_path, GetParam().dat);
}

// Up to three characters after the first dot are replaced and the rest is kept: "inlet.spectrum"
// loses "spe" and becomes "inlet.txtctrum". Where fewer follow, as in "a.e" or "a.", the name
// grows to "a.txt".
INSTANTIATE_TEST_SUITE_P(Names, OutputPathDerivation,
                         testing::Values(DerivedNames{"example.eng", "example.txt", "example.dat"},
                                         DerivedNames{"out/example.eng", "out/example.txt", "out/example.dat"},
                                         DerivedNames{"v1.2/out.eng", "v1.2/out.txt", "v1.2/out.dat"},
                                         DerivedNames{"a.eng.gz", "a.txt.gz", "a.dat.gz"},
                                         DerivedNames{"a.e", "a.txt", "a.dat"}, DerivedNames{"a.", "a.txt", "a.dat"},
                                         DerivedNames{".eng", ".txt", ".dat"},
                                         // Far beyond the dialogue's 30 characters: a path has no such bound.
                                         DerivedNames{"runs/2024/boundary/station_north_of_the_inlet.spectrum",
                                                      "runs/2024/boundary/station_north_of_the_inlet.txtctrum",
                                                      "runs/2024/boundary/station_north_of_the_inlet.datctrum"}));

TEST(OutputPathDerivation, RefusesANameWithoutADotOrAlreadyNamingTheTableOrSeries) {
    // The only dot is in the folder's name, which does not count.
    EXPECT_NE(refusal_of([] { derive_output_paths("out.d/example"); }).find("needs a \".\""), std::string::npos);
    EXPECT_NE(refusal_of([] { derive_output_paths(""); }).find("needs a \".\""), std::string::npos);
    EXPECT_NE(refusal_of([] { derive_output_paths("out/a.txt"); }).find("spectral table"), std::string::npos);
    // Three letters are enough to clash: putting dat after the dot of "a.datum" gives "a.datum"
    // again, so the series would have the same name as the model spectrum.
    EXPECT_NE(refusal_of([] { derive_output_paths("a.datum"); }).find("wave parameter series"), std::string::npos);
}

TEST_F(StationTableFile, ReadsEveryStationOfAGoodTable) {
    const std::string path = table("1 1 20 10 190 a.eng\n# two\n2 2 20 10 190 b.eng\n");
    const std::vector<StationRequest> stations = read_station_table(path);
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[1].eng_path, "b.eng");
    // Each named by its line, as the engine's refusals of clashing outputs name it.
    EXPECT_EQ(stations[1].named_by, "the stations table " + path + ", line 3");
}

// Refused as the read meets it: a folder at once, an endless line at its first MiB.
TEST_F(StationTableFile, RefusesAFolderAndAnEndlessLine) {
    EXPECT_EQ(refusal_of([&] { read_station_table(folder_.string()); }),
              "the stations table \"" + folder_.string() + "\" is a folder, not a file");
    // This file never ends and holds no line end, so a reader that waited for either would not
    // return. Its bytes are all NUL, yet the refusal speaks of the length, which shows that the
    // bound is met before the characters are looked at.
    EXPECT_EQ(refusal_of([&] { read_station_table("/dev/zero"); }),
              "the stations table /dev/zero, line 1: the line is longer than 1 MiB (a station is ni nj depth "
              "boundary_depth azimuth output)");
    const std::string late = table("1 1 20 10 190 a.eng\n\n" + std::string(longest_table_line + 1, '#'));
    EXPECT_TRUE(refusal_of([&] {
                    read_station_table(late);
                }).starts_with("the stations table " + late + ", line 3: the line is longer"));
}

TEST_F(StationTableFile, RefusesATableWithoutStationsAndOneThatCannotBeRead) {
    // A table of comments and blank lines has no malformed line, but it gives the run nothing to
    // do and is refused as a whole, without a line number.
    const std::string empty = table("# nothing yet\n\n");
    EXPECT_EQ(refusal_of([&] { read_station_table(empty); }), empty + ": no station in the table");
    const std::string missing = in_folder("absent.txt");
    // The reason in brackets is the system's own text for a missing file.
    EXPECT_EQ(refusal_of([&] { read_station_table(missing); }),
              "the stations table \"" + missing + "\" cannot be read (No such file or directory)");
}

}  // namespace
