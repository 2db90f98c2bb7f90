// The command-line run's own refusals: outputs that are the first spectrum file or one
// another by other names, an output that is a later time-step file, and a first file
// that cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// The stamps are six hours apart, matching the --step 6 that the cases pass; the first is the
// starting file and the second serves as the later one.
const std::vector<int> stamps = {80010100, 80010106, 80010112};

// There is no zero padding here, so a stamp must already have eight digits: 80010100 gives
// st198001010000.spc.
std::string step_name(int stamp) { return "st19" + std::to_string(stamp) + "00.spc"; }

void write_series(const fs::path& folder) {
    const std::vector<double> frequencies = {0.05, 0.10, 0.15};
    for (int stamp : stamps) {
        // Both stations of the table, (1, 1) and (2, 3), have a record in each file, so a station
        // that is not refused can run through the whole series.
        write_file(folder / step_name(stamp),
                   spectrum_file(3, 35, 270.0, frequencies, {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35)}));
    }
}

// Two stations, a.eng and b.eng unless named otherwise.
std::vector<std::string> two_stations(const fs::path& folder, const std::string& first, const std::string& a = "a.eng",
                                      const std::string& b = "b.eng") {
    write_file(folder / "stations", "1 1 20 0 0 " + a + "\n2 3 15 0 0 " + b + "\n");
    return {"--first", first, "--step", "6", "--stations", "stations", "--jobs", "4"};
}

// Each case changes a freshly written series, runs the program and checks status, message, files
// not made and inputs left alone. The refusals with status 2 find clashes between names, through
// links as well; those with status 1 arise once the run has started.
TEST(SeriesRefusals, OutputsThatAreInputsOrOneAnotherAndFirstFilesThatDoNotOpen) {
    const std::string first = step_name(stamps[0]);
    const std::string later = step_name(stamps[1]);
    struct Case {
        const char* what;
        // Called after the series is written, so it can link to those files; it may add files or
        // folders before it returns the command line.
        std::function<std::vector<std::string>(const fs::path&)> prepare;  // gives the arguments
        int status;  // 2: refused with the command line, before the run starts
        std::string said;
        std::vector<std::string> not_made;
        std::function<void(const fs::path&)> left;  // what stays behind
    } cases[] = {
        {"a station's output a symlink to the first file",
         [&](const fs::path& folder) {
             // A relative link target is resolved from the link's own folder, so the bare name
             // reaches the first file beside it.
             fs::create_symlink(first, folder / "a.eng");
             return two_stations(folder, first);
         },
         2,
         "the stations table stations, line 1: the output file \"a.eng\" would overwrite the spectrum file \"" + first +
             "\"",
         {"a.txt", "b.eng", "b.txt", "b.dat"},
         {}},
        {"a station's output the first file with ./ in front",
         [&](const fs::path& folder) { return two_stations(folder, first, "b.eng", "./" + first); },
         2,
         "the stations table stations, line 2: the output file \"./" + first + "\" would overwrite the spectrum file",
         {"b.eng", "b.txt"},
         {}},
        {"two stations' outputs one existing file by a symlink",
         [&](const fs::path& folder) {
             // The file needs contents before the run, since the check afterwards is that they
             // survive: a refusal that came after opening the outputs would have emptied it.
             write_file(folder / "a.dat", "kept\n");
             fs::create_symlink("a.dat", folder / "b.dat");
             return two_stations(folder, first);
         },
         2,
         "the stations table stations, line 2: the output file \"b.dat\" is also an output of the stations table "
         "stations, line 1",
         {"a.eng", "a.txt", "b.eng", "b.txt"},
         [](const fs::path& folder) { EXPECT_EQ(read_file(folder / "a.dat"), "kept\n"); }},
        {"two stations' outputs one file still to be made, by a symlink",
         [&](const fs::path& folder) {
             fs::create_directories(folder / "out");
             // Seen from out, ../a.txt is the a.txt that station 1 is going to write. It does not
             // exist yet, so the clash has to be found from where the link leads, not by comparing
             // two existing files.
             fs::create_symlink("../a.txt", folder / "out" / "b.txt");
             return two_stations(folder, first, "a.eng", "out/b.eng");
         },
         2,
         "the stations table stations, line 2: the output file \"out/b.txt\" is also an output of the stations table "
         "stations, line 1",
         {"a.eng", "a.txt", "a.dat", "out/b.eng", "out/b.dat"},
         {}},
        {"one station's table a symlink to its own model spectrum file",
         [&](const fs::path& folder) {
             // The link points at a file still to be made, and both names come from the one
             // --output x.eng, so the clash lies within a single station.
             fs::create_symlink("x.eng", folder / "x.txt");
             return std::vector<std::string>{"--first", first,     "--step", "6",        "--station",
                                             "2,3",     "--depth", "20",     "--output", "x.eng"};
         },
         2,
         "the output files \"x.eng\" and \"x.txt\" are one file by two names",
         {"x.eng", "x.dat"},
         {}},
        {"a missing first file",
         [&](const fs::path& folder) { return two_stations(folder, "st198001010300.spc"); },
         1,
         "stationspec: cannot open the first time-step file \"st198001010300.spc\": No such file or directory\n",
         {"a.eng", "a.txt", "a.dat", "b.eng", "b.txt", "b.dat"},
         {}},
        {"a folder as the first file",
         [&](const fs::path& folder) {
             // The name has the form of a time-step file, so it is the opening that fails, with
             // status 1 rather than the 2 of a refused command line.
             fs::create_directories(folder / "folder199801010000.spc");
             return two_stations(folder, "folder199801010000.spc");
         },
         1,
         "stationspec: cannot open the first time-step file \"folder199801010000.spc\": Is a directory\n",
         {"a.eng", "a.txt", "a.dat", "b.eng", "b.txt", "b.dat"},
         {}},
        {"a later time-step file one station's model spectrum file",
         [&](const fs::path& folder) { return two_stations(folder, first, "a.eng", later); },
         1,
         "station 2,3 (" + later + "): the output file \"" + later + "\" is the later time-step file \"" + later +
             "\" and would overwrite it",
         {"st198001010600.txt", "st198001010600.dat"},
         [&](const fs::path& folder) {
             // refused at its first match, before its files are made; the other station runs on
             const std::string series = read_file(folder / "a.dat");
             // One line for each of the three steps shows that station 1,1 finished although the
             // other station was refused. The cast gives both sides the signed type that
             // std::count returns.
             EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), std::ptrdiff_t(stamps.size()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder() / "run";
        fs::create_directories(folder);
        write_series(folder);
        std::vector<std::string> inputs;
        // The contents are read before prepare runs, so they are the untouched originals that the
        // later comparison needs.
        for (int stamp : stamps) inputs.push_back(read_file(folder / step_name(stamp)));
        const std::vector<std::string> arguments = c.prepare(folder);
        const RunResult result = run_with(folder, arguments);
        EXPECT_EQ(result.exit_status, c.status) << result.err;
        // A search for part of the text lets a case give just the telling words; the cases for a
        // first file that does not open spell out the full line, newline included.
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        for (const std::string& name : c.not_made) EXPECT_FALSE(fs::exists(folder / name)) << name;
        // No output touches an input, whatever the refusal.
        for (std::size_t k = 0; k < stamps.size(); ++k) {
            // Reading by the original name also reveals a write that went through a symlink or a
            // ./ path.
            EXPECT_EQ(read_file(folder / step_name(stamps[k])), inputs[k]) << step_name(stamps[k]);
        }
        // Cases that give {} hold an empty function, and calling one would throw.
        if (c.left) c.left(folder);
    }
}

}  // namespace
