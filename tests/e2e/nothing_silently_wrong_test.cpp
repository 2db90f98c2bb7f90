// The ways a run used to go wrong without a word, each now either done right or refused
// aloud: one row a case, run by command-line options and, where a case has one, through
// a stations table. Each row checks the status, the key words on standard error and
// which outputs are made with how many steps.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "harness.h"
#include "support/netcdf_fixture.h"

namespace {

using namespace e2e;
using stationspec::testing::build_netcdf;
using stationspec::testing::cdl_text;
using stationspec::testing::one_bin_north;
using stationspec::testing::one_fine_bin_between_columns;
using stationspec::testing::PointSpectraCdl;
using stationspec::testing::replace_all;

enum class Form { command_line, table };

const std::vector<double> frequencies = {0.05, 0.10, 0.15};

std::string step_name(int stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "st%08d00.spc", stamp);
    return name;
}

// Text files of the stamps given, each holding station 2,3 with energy and station 1,1.
std::vector<std::string> write_text_series(const fs::path& folder, const std::vector<int>& stamps) {
    fs::create_directories(folder / "out");
    std::vector<std::string> names;
    for (int stamp : stamps) {
        write_file(folder / step_name(stamp),
                   spectrum_file(3, 35, 270.0, frequencies,
                                 {record(stamp, 1, 1, 3, 35, 0.5, 20), record(stamp, 2, 3, 3, 35, 0.3, 20)}));
        names.push_back(step_name(stamp));
    }
    return names;
}

// 3-hourly from 99123112 to 00010112: nine files across the turn of the century.
std::vector<int> across_2000() { return {99123112, 99123115, 99123118, 99123121, 10100, 10103, 10106, 10109, 10112}; }

std::vector<int> six_hourly() { return {98010100, 98010106, 98010112}; }

// The station 2,3 by options, or the same station as the one line of a table.
std::vector<std::string> station(Form form, const fs::path& folder, const std::string& output,
                                 const std::string& azimuth = "0") {
    if (form == Form::command_line) {
        return {"--station", "2,3", "--depth", "20", "--azimuth", azimuth, "--output", output};
    }
    write_file(folder / "stations.txt", "2 3 20 0 " + azimuth + " " + output + "\n");
    return {"--stations", "stations.txt"};
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

std::vector<std::string> listed(const std::vector<std::string>& files, const std::string& step) {
    std::vector<std::string> arguments = {"--files"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(), {"--step", step});
    return arguments;
}

std::vector<std::string> netcdf_station(Form form, const fs::path& folder, const std::string& file) {
    std::vector<std::string> arguments = {"--files", file, "--step", "6", "--azimuth", "300"};
    if (form == Form::command_line) return joined(arguments, {"--site", "north", "--output", "o.eng"});
    write_file(folder / "stations.txt", "site=north - 0 o.eng\n");
    return joined(arguments, {"--stations", "stations.txt"});
}

struct Row {
    std::string name;
    Form form;
    bool netcdf;
    // Writes the row's files into the folder and gives the arguments.
    std::function<std::vector<std::string>(Form, const fs::path&)> setup;
    int status;
    std::vector<std::string> words;  // on standard error; none when it should be empty
    // Each parameter series by its path and its number of steps, -1 where none is made.
    std::vector<std::pair<std::string, int>> series;
    // A file that must hold the text, such as the report.
    std::vector<std::pair<std::string, std::string>> holds = {};
};

std::vector<Row> both_forms(const std::string& name, bool netcdf,
                            const std::function<std::vector<std::string>(Form, const fs::path&)>& setup, int status,
                            const std::vector<std::string>& words,
                            const std::vector<std::pair<std::string, int>>& series,
                            const std::vector<std::pair<std::string, std::string>>& holds = {}) {
    return {{name + "_ByOptions", Form::command_line, netcdf, setup, status, words, series, holds},
            {name + "_ByTable", Form::table, netcdf, setup, status, words, series, holds}};
}

std::vector<Row> rows() {
    std::vector<Row> all;
    const auto add = [&all](std::vector<Row> more) { all.insert(all.end(), more.begin(), more.end()); };
    std::vector<std::string> every;
    for (int stamp : across_2000()) every.push_back(step_name(stamp));

    add(both_forms("P01_AListAcross2000WritesEveryStep", false,
                   [](Form form, const fs::path& folder) {
                       return joined(listed(write_text_series(folder, across_2000()), "3"),
                                     station(form, folder, "out/a.eng"));
                   },
                   0, {}, {{"out/a.dat", 9}}));
    add(both_forms("P02_FilesPassedOverAreCounted", false,
                   [](Form form, const fs::path& folder) {
                       return joined(listed(write_text_series(folder, across_2000()), "6"),
                                     station(form, folder, "out/a.eng"));
                   },
                   0, {"warning: 4 files passed over", step_name(99123115)}, {{"out/a.dat", 5}}));
    add(both_forms("P03_AGapFailsByDefault", false,
                   [](Form form, const fs::path& folder) {
                       return joined(listed(write_text_series(folder, {98010100, 98010106, 98010118}), "6"),
                                     station(form, folder, "out/a.eng"));
                   },
                   1, {"a gap in the files given", "holds stamp 98010118 where the step expects 98010112"},
                   {{"out/a.dat", 2}}));
    add(both_forms("P04_NetcdfDirectionsWithoutAConventionAreRefused", true,
                   [](Form form, const fs::path& folder) {
                       std::string cdl = cdl_text(one_bin_north((350 - 30) / 10));
                       replace_all(cdl, "    direction:standard_name = \"sea_surface_wave_to_direction\" ;\n", "");
                       replace_all(cdl, "frequency", "freq");
                       replace_all(cdl, "direction", "dir");
                       build_netcdf(cdl, folder / "mixed.nc", "nc3");
                       return netcdf_station(form, folder, "mixed.nc");
                   },
                   1, {"\"mixed.nc\"", "do not say whether the waves come from them or go to", "--directions"},
                   {{"o.dat", -1}}));
    add(both_forms("P05_AFineNetcdfGridKeepsABinBetweenColumns", true,
                   [](Form form, const fs::path& folder) {
                       const PointSpectraCdl fine = one_fine_bin_between_columns();
                       build_netcdf(cdl_text(fine), folder / "fine.nc", "nc3");
                       return netcdf_station(form, folder, "fine.nc");
                   },
                   0, {}, {{"o.dat", 1}}, {{"o.dat", "   0.50  10.0  10.0  212."}}));
    add(both_forms("P06_MoreThan50NetcdfFrequenciesAreRefused", true,
                   [](Form form, const fs::path& folder) {
                       PointSpectraCdl many = one_bin_north((350 - 30) / 10);
                       many.frequencies.clear();
                       for (int k = 0; k < 51; ++k) many.frequencies.push_back(std::to_string(0.03 + 0.01 * k));
                       build_netcdf(cdl_text(many), folder / "many.nc", "nc4");
                       return netcdf_station(form, folder, "many.nc");
                   },
                   1, {"\"many.nc\"", "51 frequencies", "--frequency-range FMIN,FMAX"}, {{"o.dat", -1}}));
    add(both_forms("P07_Azimuth400IsRefused", false,
                   [](Form form, const fs::path& folder) {
                       return joined(listed(write_text_series(folder, six_hourly()), "6"),
                                     station(form, folder, "out/a.eng", "400"));
                   },
                   2, {"\"400\"", "is not an azimuth: it must be from 0 to 360"}, {{"out/a.dat", -1}}));
    add(both_forms("P07_AStationWithNoEnergyFails", false,
                   [](Form form, const fs::path& folder) {
                       return joined(listed(write_text_series(folder, six_hourly()), "6"),
                                     station(form, folder, "out/a.eng", "360"));
                   },
                   1, {"none of its 3 time steps holds any energy in the half plane of the azimuth 360"},
                   {{"out/a.dat", 3}}));
    add(both_forms("P08_AMissingOutputFolderIsRefusedUpFront", false,
                   [](Form form, const fs::path& folder) {
                       return joined(listed(write_text_series(folder, six_hourly()), "6"),
                                     station(form, folder, "nodir/a.eng"));
                   },
                   2, {"the output folder \"nodir\" does not exist", "\"nodir/a.eng\""}, {{"nodir/a.dat", -1}}));
    all.push_back(
        {"P09_WarningsBeyondTwentyStationsAreSummarised_TableOnly",
         Form::table,
         false,
         [](Form, const fs::path& folder) {
             std::string table;
             for (int k = 1; k <= 22; ++k) table += "1 1 5 10 0 out/s" + std::to_string(k) + ".eng\n";
             write_file(folder / "stations.txt", table);
             return joined(listed(write_text_series(folder, six_hourly()), "6"), {"--stations", "stations.txt"});
         },
         0,
         {"warning: 22 stations: the station shallower than the boundary", "(out/s5.eng) and 17 more"},
         {{"out/s1.dat", 3}, {"out/s22.dat", 3}}});
    add(both_forms("P10_AWindowBetweenTwoRecordsNamesThem", false,
                   [](Form form, const fs::path& folder) {
                       return joined(
                           listed(write_text_series(folder, six_hourly()), "6"),
                           joined({"--start", "98010102", "--end", "98010104"}, station(form, folder, "out/a.eng")));
                   },
                   1, {"records on either side of it are stamp 98010100 and stamp 98010106"}, {{"out/a.dat", 0}}));
    add(both_forms(
        "P11_TheReportHasItsSchemaAndANonUtf8Path", false,
        [](Form form, const fs::path& folder) {
            fs::create_directories(folder / "d\xE9p");
            return joined(listed(write_text_series(folder, six_hourly()), "6"),
                          joined({"--report", "r.json"}, station(form, folder, "d\xE9p/a.eng")));
        },
        0, {}, {{"d\xE9p/a.dat", 3}},
        {{"r.json", "\"schema_version\":1"}, {"r.json", "d\xEF\xBF\xBDp/a.eng"}, {"r.json", "\"ZOlwL2EuZW5n\""}}));
    add(both_forms("P12_ALockOfAnotherHostIsRefused", false,
                   [](Form form, const fs::path& folder) {
                       const std::vector<std::string> files = write_text_series(folder, six_hourly());
                       fs::create_symlink("node17.cluster:4242:99", folder / "out" / ".a.txt.lock");
                       return joined(listed(files, "6"), station(form, folder, "out/a.eng"));
                   },
                   1, {"is locked by a run on host \"node17.cluster\" (process 4242)", "remove the lock"},
                   {{"out/a.dat", -1}}));
    return all;
}

// Rows print as their names in gtest's messages.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class NothingSilentlyWrong : public testing::TestWithParam<Row> {};

TEST_P(NothingSilentlyWrong, IsDoneRightOrRefusedAloud) {
    const Row& row = GetParam();
    if (row.netcdf) {
        SKIP_WITHOUT_NETCDF();
    }
    const fs::path folder = scratch_folder();
    const std::vector<std::string> arguments = row.setup(row.form, folder);
    const RunResult run = run_with(folder, arguments);
    EXPECT_EQ(run.exit_status, row.status) << run.err;
    if (row.words.empty()) {
        EXPECT_EQ(run.err, "");
    }
    for (const std::string& word : row.words) {
        EXPECT_NE(run.err.find(word), std::string::npos) << word << "\n" << run.err;
    }
    for (const auto& [path, steps] : row.series) {
        if (steps < 0) {
            EXPECT_FALSE(fs::exists(folder / path)) << path;
            EXPECT_FALSE(fs::exists(fs::path(folder / path).replace_extension(".eng"))) << path;
        } else {
            ASSERT_TRUE(fs::exists(folder / path)) << path;
            EXPECT_EQ(count_lines(read_file(folder / path)), steps) << path;
        }
    }
    for (const auto& [path, text] : row.holds) {
        EXPECT_NE(read_file(folder / path).find(text), std::string::npos) << path << " lacks " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(EachPoint, NothingSilentlyWrong, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& param_info) { return param_info.param.name; });

}  // namespace
