// A series given as its list of files: read in the order given, whatever the names and
// folders, the step applied to the records' stamps as a named series applies it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Runs the program over made-up series given by --files and compares the result with a series
// followed by name, or with stamps and messages worked out by hand. The first group of helpers
// writes each time step twice, under the pattern's name and under an archive's, so the same data
// can be read both ways; run_files puts the list in front of the other options. The second group
// makes nine files that cross from 1999 into 2000 and reads the stamps back from the .dat output.
// Between them the tests cover steps, windows, gaps, files passed over, centuries and refused
// arguments.
const std::vector<double> frequencies = {0.05, 0.10, 0.15};

// The stamp of the k-th file of a 3-hourly series from 98010100.
int stamp_of(int k) { return 98010100 + (3 * k / 24) * 100 + 3 * k % 24; }

// Two stations, their energy changing from file to file.
std::string step_file(int k) {
    // File k lies 3 * k hours after the start: k = 6 gives 98010118, and k = 8 gives 98010200, as
    // 24 hours carry into the day. Nothing carries into the month, so k has to stay within
    // January.
    const int stamp = stamp_of(k);
    // The values grow with k, 0.1 and 0.2 for k = 0 but 0.3 and 0.6 for k = 2, so a step taken
    // from the wrong file shows in the outputs.
    return spectrum_file(
        3, 35, 270.0, frequencies,
        {record(stamp, 1, 1, 3, 35, 0.1 * (k + 1), 10), record(stamp, 2, 3, 3, 35, 0.2 * (k + 1), 20)});
}

// The name the pattern gives: eight stamp digits and two minute digits before the dot.
std::string pattern_name(int stamp) { return "st" + std::to_string(stamp) + "00.spc"; }

// Another archive's way: a folder per day, the century written, an hour suffix.
std::string archive_name(int stamp) {
    char name[64];
    // Stamp 98010106 splits into 980101 and 06, which gives "19980101/ww3_06.spc". The hour alone
    // is in the file name, so names repeat from one day's folder to the next.
    std::snprintf(name, sizeof name, "19%06d/ww3_%02d.spc", stamp / 100, stamp % 100);
    return name;
}

// The two stations are the ones step_file writes records for, 1,1 and 2,3. Both outputs go to
// out/, the only folder that outputs() compares.
const std::string table = "1 1 20 10 190 out/a.eng\n2 3 15 0 0 out/b.eng\n";

// Writes the files of stamps k in ks into folder under both names; returns the archive
// names in the order of ks.
std::vector<std::string> write_series(const fs::path& folder, const std::vector<int>& ks) {
    // Made beforehand, because a run whose output folder is missing ends in an error.
    fs::create_directories(folder / "out");
    write_file(folder / "stations.txt", table);
    std::vector<std::string> listed;
    for (int k : ks) {
        write_file(folder / pattern_name(stamp_of(k)), step_file(k));
        fs::create_directories((folder / archive_name(stamp_of(k))).parent_path());
        // The same bytes as under the pattern's name. Either way of naming the series therefore
        // reads equal data, and a difference in the outputs can only come from how the files were
        // chosen.
        write_file(folder / archive_name(stamp_of(k)), step_file(k));
        listed.push_back(archive_name(stamp_of(k)));
    }
    return listed;
}

// Takes in out/ alone, so the inputs, the station table and a report written beside them do not
// count in a comparison.
std::map<std::string, std::string> outputs(const fs::path& folder) { return snapshot(folder / "out"); }

// more has to begin with an option, since a plain word straight after the names would be taken for
// one more file of the list.
RunResult run_files(const fs::path& folder, const std::vector<std::string>& files, std::vector<std::string> more) {
    std::vector<std::string> arguments = {"--files"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run_with(folder, arguments);
}

TEST(FilesSeries, AListInOtherNamesAndFoldersWritesWhatTheNamedSeriesWrites) {
    const struct {
        const char* name;
        std::string step;
        std::string start;
        std::string end;
    } cases[] = {
        {"every file", "3", "0", "99999999"},
        {"every other file: the 3-hourly ones between are passed over", "6", "0", "99999999"},
        {"a window inside the series", "6", "98010106", "98010118"},
    };
    const fs::path root = scratch_folder();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path named = root / ("named" + std::to_string(n));
        // The counter moves on here, after both folder names have used it, so each case has a
        // named and a listed folder of its own and no outputs are left over from the case before.
        const fs::path listed = root / ("listed" + std::to_string(n++));
        write_series(named, {0, 1, 2, 3, 4, 5, 6, 7});
        const std::vector<std::string> files = write_series(listed, {0, 1, 2, 3, 4, 5, 6, 7});
        const RunResult by_name = run_with(named, {"--first", pattern_name(stamp_of(0)), "--step", c.step, "--start",
                                                   c.start, "--end", c.end, "--stations", "stations.txt"});
        // Runs with three jobs where the named run asks for none, so equal outputs also show that
        // working in parallel changes nothing in them.
        const RunResult by_list = run_files(
            listed, files,
            {"--step", c.step, "--start", c.start, "--end", c.end, "--stations", "stations.txt", "--jobs", "3"});
        ASSERT_EQ(by_name.exit_status, 0) << by_name.err;
        EXPECT_EQ(by_list.exit_status, 0) << by_list.err;
        // Files that the step passes over are said, station by station.
        const std::size_t warned = c.step == "3" ? 0 : 2;
        // With a step of 6 the files of 03, 09, 15 and 21 hours are not wanted. That makes one
        // warning line for each of the two stations, so two lines in all, and none with a step of
        // 3.
        EXPECT_EQ(std::size_t(std::count(by_list.err.begin(), by_list.err.end(), '\n')), warned) << by_list.err;
        EXPECT_EQ(by_list.err.find("passed over") != std::string::npos, warned > 0) << by_list.err;
        // Two empty folders would compare as equal, so there must be something to compare.
        EXPECT_FALSE(outputs(named).empty());
        EXPECT_EQ(outputs(listed), outputs(named));
    }
}

// 00, 06, then 18 where the step expects 12: the file of 12 left out of the list.
TEST(FilesSeries, AGapFailsTheStationByDefaultEndsItOrIsKept) {
    // Files 0, 2 and 6 are those of 00, 06 and 18 hours. After 06 a step of 6 expects 98010112,
    // but the next file given holds 98010118.
    const std::string message = "a gap in the files given: \"" + archive_name(stamp_of(6)) +
                                "\" holds stamp 98010118 where the step expects 98010112";
    const struct {
        const char* name;
        std::vector<std::string> gaps;
        int status;
        std::string line;  // the station's summary line
        std::string err;   // the start of standard error, when not empty
        int steps;
    } cases[] = {
        {"fail, the default",
         {},
         1,
         "out/b.eng: 2 time steps, failed (see standard error)",
         "stationspec: station 2,3 (out/b.eng): " + message,
         2},
        {"fail",
         {"--gaps", "fail"},
         1,
         "out/b.eng: 2 time steps, failed (see standard error)",
         "stationspec: station 2,3 (out/b.eng): " + message,
         2},
        {"end",
         {"--gaps", "end"},
         0,
         "out/b.eng: 2 time steps, a gap: file " + archive_name(stamp_of(6)) +
             " holds stamp 98010118 where the step expects 98010112",
         "",
         2},
        {"keep", {"--gaps", "keep"}, 0, "out/b.eng: 3 time steps, the files given end; 1 gap kept", "", 3},
    };
    const fs::path root = scratch_folder();
    // The named series over the files up to the gap writes what a gap that fails or ends leaves.
    const fs::path named = root / "named";
    // Only 00 and 06 exist here, so the series followed by name ends after two steps. That is what
    // the listed run must leave when it stops at the gap.
    write_series(named, {0, 2});
    ASSERT_EQ(run_with(named, {"--first", pattern_name(stamp_of(0)), "--step", "6", "--station", "2,3", "--depth", "20",
                               "--output", "out/b.eng"})
                  .exit_status,
              0);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / std::to_string(n++);
        const std::vector<std::string> files = write_series(folder, {0, 2, 6});
        std::vector<std::string> more = {"--step", "6",        "--station", "2,3",      "--depth",
                                         "20",     "--output", "out/b.eng", "--report", "r.json"};
        more.insert(more.end(), c.gaps.begin(), c.gaps.end());
        const RunResult run = run_files(folder, files, more);
        // "fail" and "end" write the same two steps; what differs is the status, the summary line
        // and whether standard error says anything.
        EXPECT_EQ(run.exit_status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.line + "\n"), std::string::npos) << run.out;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            // Only the start is compared, so the message may go on after the part that names the
            // gap.
            EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
        }
        const std::string report = read_file(folder / "r.json");
        EXPECT_NE(report.find("\"steps_written\":" + std::to_string(c.steps)), std::string::npos) << report;
        // Three steps occur only with "keep", so the step count also tells whether a kept gap is
        // due in the report.
        EXPECT_NE(report.find("\"gaps_kept\":" + std::to_string(c.steps == 3 ? 1 : 0)), std::string::npos) << report;
        if (c.steps == 2) {
            EXPECT_EQ(outputs(folder), outputs(named));
        } else {
            // The kept step has to carry its own stamp, 18 hours, and not the 12 hours that the
            // step expected.
            EXPECT_NE(read_file(folder / "out" / "b.dat").find(" 98  1  1 18 "), std::string::npos);
        }
    }
}

// The gap lies in the files that both stations share. Each of them must report it under its own
// name and output, so the first failure may not hide the second.
TEST(FilesSeries, AGapFailsEachStationOfATable) {
    const fs::path folder = scratch_folder();
    const std::vector<std::string> files = write_series(folder, {0, 2, 6});
    const RunResult run = run_files(folder, files, {"--step", "6", "--stations", "stations.txt"});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    for (const char* station : {"station 1,1 (out/a.eng): a gap", "station 2,3 (out/b.eng): a gap"}) {
        EXPECT_NE(run.err.find(station), std::string::npos) << run.err;
    }
}

// A list that repeats a step's file under other names: each copy is passed over,
// counted, the first five named on standard error and the summary line, all in the report.
TEST(FilesSeries, FilesPassedOverAreCountedAndNamed) {
    const fs::path folder = scratch_folder();
    const std::vector<std::string> series = write_series(folder, {0, 1, 2});
    // The copies are put in after the files of 00 and 03 hours, when the step already expects 06.
    // Each copy therefore comes too early.
    std::vector<std::string> files = {series[0], series[1]};
    fs::create_directories(folder / "copies");
    for (int k = 1; k <= 6; ++k) {
        files.push_back("copies/c" + std::to_string(k) + ".spc");
        // Odd copies are made from series[1], the file of 03 hours, and even ones from series[0],
        // that of 00. The stamps looked for in the report further down follow the same rule.
        fs::copy_file(folder / series[std::size_t(k % 2)], folder / files.back());
    }
    // The file of 06 hours comes after the copies, so the third step is written only if the run
    // reads on past all six of them.
    files.push_back(series[2]);
    const RunResult run =
        run_files(folder, files,
                  {"--step", "3", "--station", "2,3", "--depth", "20", "--output", "out/b.eng", "--report", "r.json"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::string named =
        "6 files passed over: \"copies/c1.spc\", \"copies/c2.spc\", \"copies/c3.spc\", \"copies/c4.spc\", "
        "\"copies/c5.spc\" and 1 more";
    // Compared as a whole, so one warning for the station has to cover all six files. Five are
    // named and the sixth is only counted.
    EXPECT_EQ(run.err, "stationspec: station 2,3 (out/b.eng): warning: " + named +
                           " (their records come before the stamp the step expects; 6 at or before a step already "
                           "taken)\n");
    EXPECT_NE(run.out.find("out/b.eng: 3 time steps, the files given end; " + named + "\n"), std::string::npos)
        << run.out;
    const std::string report = read_file(folder / "r.json");
    // The report has no such limit: c6, which the messages leave out as "1 more", must be listed
    // here with its stamp and reason.
    for (int k = 1; k <= 6; ++k) {
        const std::string stamp = k % 2 == 0 ? "98010100" : "98010103";
        EXPECT_NE(report.find("{\"path\":\"copies/c" + std::to_string(k) + ".spc\",\"stamp\":\"" + stamp +
                              "\",\"why\":\"at or before a step already taken\"}"),
                  std::string::npos)
            << report;
    }
}

// Neither a.spc nor t.txt exists in the folder, so what is refused has to be the arguments
// themselves. The text is checked along with the status because several different refusals share
// status 2.
TEST(FilesSeries, RefusedWithFirstOrWithGapsAlone) {
    const fs::path folder = scratch_folder();
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{"--files", "a.spc", "--first", "a.spc", "--step", "6", "--stations", "t.txt"}, "two ways"},
        {{"--first", "a.spc", "--gaps", "keep", "--step", "6", "--stations", "t.txt"}, "--gaps belongs"},
        {{"--files", "a.spc", "--gaps", "often", "--step", "6", "--stations", "t.txt"}, "is not fail, end or keep"},
        {{"--files", "a.spc", "--century", "2000", "--step", "6", "--stations", "t.txt"}, "is not a century of two"},
        {{"--files", "a.spc", "--century", "0", "--step", "6", "--stations", "t.txt"}, "is not a century of two"},
        // A named series compares its stamps as numbers: an end below the start is no window.
        {{"--first", "a.spc", "--start", "99123100", "--end", "00010100", "--step", "6", "--stations", "t.txt"},
         "is after --end"},
    };
    for (const auto& c : cases) {
        const RunResult refused = run_with(folder, c.arguments);
        EXPECT_EQ(refused.exit_status, 2) << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    }
}

}  // namespace

// A 3-hourly series across 2000: 99123112 to 00010112, nine files.
int across_2000(int k) { return k < 4 ? 99123112 + 3 * k : 10100 + 3 * (k - 4); }

std::vector<std::string> write_across_2000(const fs::path& folder) {
    fs::create_directories(folder / "out");
    std::vector<std::string> names;
    for (int k = 0; k < 9; ++k) {
        char name[32];
        // across_2000 returns 10100 for the first hour of 2000, as a number keeps no leading
        // zeros. Padding to eight digits gives them back, so that file is named st0001010000.spc.
        std::snprintf(name, sizeof name, "st%08d00.spc", across_2000(k));
        // The value rises from 0.1 to 0.9 over the nine files, so no two steps hold the same
        // energy.
        write_file(folder / name,
                   spectrum_file(3, 35, 270.0, frequencies, {record(across_2000(k), 2, 3, 3, 35, 0.1 * (k + 1), 20)}));
        names.push_back(name);
    }
    return names;
}

// The stamps of the parameter series' lines, as "yy mm dd hh" (after the line's first field).
std::vector<std::string> series_stamps(const fs::path& dat) {
    std::vector<std::string> stamps;
    const std::string text = read_file(dat);
    for (std::size_t line = 0; line < text.size();) {
        const std::size_t end = text.find('\n', line);
        const std::string row = text.substr(line, end - line);
        int yy = 0, mm = 0, dd = 0, hh = 0;
        // The first field is read but not counted, so a full match gives 4. Rows that do not begin
        // with five whole numbers, or whose third is no month from 1 to 12, are left out, which
        // keeps other lines of the file from passing for stamps.
        if (std::sscanf(row.c_str(), "%*d %d %d %d %d", &yy, &mm, &dd, &hh) == 4 && mm >= 1 && mm <= 12) {
            char stamp[16];
            std::snprintf(stamp, sizeof stamp, "%02d %02d %02d %02d", yy, mm, dd, hh);
            stamps.push_back(stamp);
        }
        // A last line without its line end has been handled by now. Going on from npos + 1 would
        // wrap round to 0 and read the text from the start again.
        if (end == std::string::npos) break;
        line = end + 1;
    }
    return stamps;
}

// As two-digit numbers the stamps fall from 99123121 to 10100 at the new year, so comparing them
// as they stand would put 2000 before 1999. The windows show both ends counted in: 99123118 to
// 00010103 gives four steps, and an end of 00010100 keeps that step as the fifth.
TEST(FilesSeries, AListAcross2000ComparesFullDates) {
    const std::vector<std::string> every = {"99 12 31 12", "99 12 31 15", "99 12 31 18", "99 12 31 21", "00 01 01 00",
                                            "00 01 01 03", "00 01 01 06", "00 01 01 09", "00 01 01 12"};
    const struct {
        const char* name;
        std::vector<std::string> more;
        std::vector<std::string> stamps;
    } cases[] = {
        {"every step", {}, every},
        {"an end below the start lies in the next century",
         {"--start", "99123118", "--end", "00010103"},
         {"99 12 31 18", "99 12 31 21", "00 01 01 00", "00 01 01 03"}},
        {"a window in 2000 alone", {"--start", "00010106"}, {"00 01 01 06", "00 01 01 09", "00 01 01 12"}},
        {"an end in 2000 alone", {"--end", "00010100"}, {every.begin(), every.begin() + 5}},
        {"the first record in the century given",
         {"--century", "19", "--step", "6"},
         {"99 12 31 12", "99 12 31 18", "00 01 01 00", "00 01 01 06", "00 01 01 12"}},
    };
    const fs::path root = scratch_folder();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / std::to_string(n++);
        const std::vector<std::string> files = write_across_2000(folder);
        std::vector<std::string> more = c.more;
        // Only the case with a step of 6 brings its own; the others get the 3 hours at which the
        // files were made.
        if (std::find(more.begin(), more.end(), "--step") == more.end()) more.insert(more.end(), {"--step", "3"});
        more.insert(more.end(), {"--station", "2,3", "--depth", "20", "--output", "out/b.eng", "--jobs", "2"});
        const RunResult run = run_files(folder, files, more);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        // The step of 6 passes over every other file, and says so.
        EXPECT_EQ(run.err.find("warning: 4 files passed over") != std::string::npos, more[1] == "6" || more[3] == "6")
            << run.err;
        // The whole list is compared in order, so a step that is missing, doubled or out of place
        // fails the case.
        EXPECT_EQ(series_stamps(folder / "out" / "b.dat"), c.stamps);
    }
}

// The same series for a table's stations: every step, and each station told of the files
// its step passes over.
TEST(FilesSeries, ATableOverAListAcross2000WritesEveryStepOfEachStation) {
    const fs::path folder = scratch_folder();
    const std::vector<std::string> files = write_across_2000(folder);
    // Both rows ask for the same point and differ in depth and output name, so the warnings can be
    // told apart only by the output they name.
    write_file(folder / "stations.txt", "2 3 20 0 0 out/a.eng\n2 3 15 0 0 out/b.eng\n");
    const RunResult every = run_files(folder, files, {"--step", "3", "--stations", "stations.txt"});
    EXPECT_EQ(every.exit_status, 0) << every.err;
    EXPECT_EQ(every.err, "");
    // All nine files are used at a step of 3, which is why standard error has to be empty above.
    for (const char* dat : {"a.dat", "b.dat"}) EXPECT_EQ(series_stamps(folder / "out" / dat).size(), 9u) << dat;

    const RunResult thinned = run_files(folder, files, {"--step", "6", "--stations", "stations.txt"});
    EXPECT_EQ(thinned.exit_status, 0) << thinned.err;
    for (const char* station : {"station 2,3 (out/a.eng): warning: 4 files passed over",
                                "station 2,3 (out/b.eng): warning: 4 files passed over"}) {
        EXPECT_NE(thinned.err.find(station), std::string::npos) << thinned.err;
    }
    // Of nine files a step of 6 takes every other one, beginning with the first: five written and
    // four passed over.
    EXPECT_EQ(series_stamps(folder / "out" / "a.dat").size(), 5u);
}

// The same files are dated by two rules. Without --century the year 99 falls in 50-99 and is taken
// as 1999; with --century 20 the first record is 2099, and the new year then leads on to 2100.
TEST(FilesSeries, TheReportGivesFullDatesAndTheCenturyTaken) {
    const struct {
        std::vector<std::string> century;
        std::string says;
    } cases[] = {
        {{}, "\"century\":{\"taken\":19,\"from\":\"years 50-99 in 19xx, 00-49 in 20xx\"}"},
        {{"--century", "20"}, "\"century\":{\"taken\":20,\"from\":\"--century\"}"},
    };
    const fs::path root = scratch_folder();
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = root / std::to_string(n++);
        const std::vector<std::string> files = write_across_2000(folder);
        std::vector<std::string> more = {"--step", "3",        "--station", "2,3",      "--depth",
                                         "20",     "--output", "out/b.eng", "--report", "r.json"};
        more.insert(more.end(), c.century.begin(), c.century.end());
        const RunResult run = run_files(folder, files, more);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::string report = read_file(folder / "r.json");
        // The report also has to say where the century came from, so a default can be told from a
        // choice made on the command line.
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        const std::string first = c.century.empty() ? "1999" : "2099";
        const std::string last = c.century.empty() ? "2000" : "2100";
        EXPECT_NE(report.find("\"first_step\":\"" + first + "-12-31T12:00:00Z\",\"last_step\":\"" + last +
                              "-01-01T12:00:00Z\""),
                  std::string::npos)
            << report;
    }
}

// The files of 2000 are in the folder, but a series followed by name does not reach them. Only the
// four steps from 12 to 21 hours on the last day of 1999 are written, and the run still ends with
// status 0.
TEST(FilesSeries, ANamedSeriesAcross2000KeepsItsEndAndSaysWhy) {
    const fs::path folder = scratch_folder();
    const std::vector<std::string> files = write_across_2000(folder);
    const RunResult run = run_with(folder, {"--first", files.front(), "--step", "3", "--station", "2,3", "--depth",
                                            "20", "--output", "out/b.eng"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(series_stamps(folder / "out" / "b.dat").size(), 4u);
    // The full text is compared, so the run must give this one warning and nothing more, and it
    // must point to --files as the way to go on.
    EXPECT_EQ(run.err,
              "stationspec: station 2,3 (out/b.eng): warning: the series ended after 1999-12-31T21:00:00Z: its file "
              "names cannot go past 1999, since the step's next stamp has no two-digit year; give the files by "
              "--files to go on\n");
}
