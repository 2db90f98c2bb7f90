// NetCDF files taken at their word and no further: the direction convention read from
// the file or given, never guessed; the frequencies a model spectrum file can hold; and
// files that lie about their contents or are cut short. Each row runs the real program
// and checks the status, the message naming the file, and that the outputs are whole
// steps or not made at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Directions 350 down to 0; the bin of value 30 and the bin of value 210.
constexpr int value_30 = (350 - 30) / 10;
constexpr int value_210 = (350 - 210) / 10;

std::string without_standard_name(std::string cdl) {
    replace_all(cdl, "    direction:standard_name = \"sea_surface_wave_to_direction\" ;\n", "");
    return cdl;
}

// The layout by site, freq and dir, with its names for the wind, and no standard name.
std::string by_site(const std::string& cdl) {
    std::string text = without_standard_name(cdl);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"station", "site"}, {"frequency", "freq"}, {"direction", "dir"}, {"wnddir", "wdir"}, {"wnd", "wspd"}}) {
        replace_all(text, from, to);
    }
    replace_all(text, "site_name", "station_name");
    return text;
}

std::vector<std::string> outputs_of(const fs::path& folder, const std::string& stem) {
    return {read_file(folder / (stem + ".eng")), read_file(folder / (stem + ".txt")),
            read_file(folder / (stem + ".dat"))};
}

std::vector<std::string> run_arguments(const std::string& file, const std::string& output,
                                       std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--files", file,        "--step", "6",        "--site",
                                          "north",   "--azimuth", "300",    "--output", output + ".eng"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The convention as the file states it or the option gives it: every way that says the
// bin comes from 210 writes the same outputs as the wave model's own file, which says it
// goes to 30; the report tells the convention and what settled it.
TEST(NetcdfDirections, TheConventionIsReadFromTheFileOrGiven) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    build_netcdf(cdl_text(one_bin_north(value_30)), folder / "named.nc", "nc4");
    build_netcdf(without_standard_name(cdl_text(one_bin_north(value_30))), folder / "model.nc", "nc3");
    build_netcdf(by_site(cdl_text(one_bin_north(value_210))), folder / "site.nc", "nc4");
    build_netcdf(cdl_text(one_bin_north(value_210)), folder / "from_values.nc", "nc3");
    build_netcdf(by_site(cdl_text(one_bin_north(value_30))), folder / "site_to.nc", "nc3");

    const RunResult named = run_with(folder, run_arguments("named.nc", "named", {"--report", "named.json"}));
    ASSERT_EQ(named.exit_status, 0) << named.err;
    EXPECT_EQ(named.err, "");
    // Hs 1 m from 210, the shore normal.
    EXPECT_EQ(read_file(folder / "named.dat"), crlf({
                                                   "   0 98  1  1  0   1.00  10.0  10.0  210.   7.4  197.",
                                                   "   0 98  1  1  6   1.00  10.0  10.0  210.   7.4  197.",
                                               }));
    EXPECT_NE(
        read_file(folder / "named.json").find("\"directions\":\"to\",\"directions_taken_from\":\"standard_name\""),
        std::string::npos);

    struct Row {
        std::string file;
        std::vector<std::string> more;
        std::string report;
    };
    const std::vector<Row> rows = {
        {"model.nc", {}, "\"directions\":\"to\",\"directions_taken_from\":\"layout\""},
        {"site.nc", {}, "\"directions\":\"from\",\"directions_taken_from\":\"layout\""},
        {"from_values.nc",
         {"--directions", "from"},
         "\"directions\":\"from\",\"directions_taken_from\":\"--directions\""},
        {"site_to.nc", {"--directions", "to"}, "\"directions\":\"to\",\"directions_taken_from\":\"--directions\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::vector<std::string> more = row.more;
        more.insert(more.end(), {"--report", "r.json"});
        const RunResult result = run_with(folder, run_arguments(row.file, "out", more));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(outputs_of(folder, "out"), outputs_of(folder, "named"));
        EXPECT_NE(read_file(folder / "r.json").find(row.report), std::string::npos) << read_file(folder / "r.json");
    }
}

// What a NetCDF run refuses before any output is made: a convention nothing settles, a
// grid of more frequencies than the model spectrum file holds, options that do not fit.
TEST(NetcdfDirections, RefusalsComeBeforeAnyOutput) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    // The wave model's station dimension with another layout's frequency and direction names.
    std::string mixed = without_standard_name(cdl_text(one_bin_north(value_30)));
    replace_all(mixed, "frequency", "freq");
    replace_all(mixed, "direction", "dir");
    build_netcdf(mixed, folder / "mixed.nc", "nc3");
    PointSpectraCdl many = one_bin_north(value_30);
    many.frequencies.clear();
    for (int k = 0; k < 51; ++k) many.frequencies.push_back(std::to_string(0.03 + 0.01 * k));
    many.efth = [](int, int, int f, int d) -> std::string { return f == 7 && d == value_30 ? "7.16197" : "0"; };
    build_netcdf(cdl_text(many), folder / "many.nc", "nc4");
    write_file(folder / "text.spc", "");

    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const std::vector<Row> rows = {
        {run_arguments("mixed.nc", "o"), 1,
         "stationspec: NetCDF file \"mixed.nc\": its directions do not say whether the waves come from them or go to "
         "them (no standard_name says, nor does the file's layout); give --directions from or --directions to\n"},
        {run_arguments("many.nc", "o"), 1,
         "stationspec: NetCDF file \"many.nc\": it has 51 frequencies, more than the 50 a model spectrum file holds; "
         "take at most 50 of them with --frequency-range FMIN,FMAX (in Hz)\n"},
        {run_arguments("many.nc", "o", {"--frequency-range", "0.03,0.53"}), 1,
         "stationspec: NetCDF file \"many.nc\": --frequency-range leaves 51 frequencies, more than the 50 a model "
         "spectrum file holds; take at most 50 of them with --frequency-range FMIN,FMAX (in Hz)\n"},
        {run_arguments("many.nc", "o", {"--frequency-range", "0.6,0.7"}), 1,
         "stationspec: NetCDF file \"many.nc\": none of its 51 frequencies lies inside --frequency-range\n"},
        {run_arguments("many.nc", "o", {"--frequency-range", "0.5"}), 2,
         "stationspec: --frequency-range \"0.5\" is not two frequencies FMIN,FMAX in Hz, 0 < FMIN <= FMAX, as in "
         "0.04,0.5 (see stationspec --help)\n"},
        {{"--files", "mixed.nc", "--step", "6", "--site", "north", "--azimuth", "0", "--output", "o.eng"},
         2,
         "stationspec: --azimuth \"0\" keeps a text hindcast's own half plane, and spectra over the whole circle "
         "have none: give the model grid's azimuth (360 for a grid facing north) (see stationspec --help)\n"},
        {run_arguments("many.nc", "o", {"--directions", "sideways"}), 2,
         "stationspec: --directions \"sideways\" is neither from (the waves come from them) nor to (they go to "
         "them) (see stationspec --help)\n"},
        {{"--first", "text.spc", "--step", "6", "--station", "1,1", "--depth", "10", "--output", "o.eng",
          "--directions", "from"},
         2,
         "stationspec: --directions belongs to NetCDF input (see stationspec --help)\n"},
        {{"--first", "text.spc", "--step", "6", "--station", "1,1", "--depth", "10", "--output", "o.eng",
          "--frequency-range", "0.1,0.2"},
         2,
         "stationspec: --frequency-range belongs to NetCDF input (see stationspec --help)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments[1] + " " + row.arguments.back());
        const RunResult result = run_with(folder, row.arguments);
        EXPECT_EQ(result.exit_status, row.status);
        EXPECT_EQ(result.err, row.err);
        EXPECT_FALSE(fs::exists(folder / "o.eng"));
        EXPECT_FALSE(fs::exists(folder / "o.dat"));
    }

    // The range leaves 46 frequencies, 0.05 to 0.5 Hz, the one bin among them.
    const RunResult ranged = run_with(folder, run_arguments("many.nc", "ranged", {"--frequency-range", "0.05,0.5"}));
    EXPECT_EQ(ranged.exit_status, 0) << ranged.err;
    const std::string eng = read_file(folder / "ranged.eng");
    EXPECT_TRUE(eng.starts_with(" 46 35\r\n 0.05000 ")) << eng.substr(0, 200);
}

// A file without wind writes the no-wind mark and says so once.
TEST(NetcdfDirections, NoWindIsToldOnce) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    PointSpectraCdl file = one_bin_north(value_30);
    file.winds.clear();
    file.wind_directions.clear();
    build_netcdf(cdl_text(file), folder / "a.nc", "nc3");
    file.times = {"2922.5", "2922.75"};
    build_netcdf(cdl_text(file), folder / "b.nc", "nc3");
    std::vector<std::string> arguments = run_arguments("a.nc", "o");
    arguments.insert(arguments.begin() + 2, "b.nc");
    const RunResult result = run_with(folder, arguments);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err,
              "stationspec: warning: \"a.nc\" and 1 more file give no wind (neither wnd and wnddir nor wspd and wdir): "
              "their records carry the no-wind mark\n");
}

// A grid finer than the columns' 5 degrees keeps what lies between their centres: one
// bin of a 2.5-degree grid from 212.5, between columns 17 and 18, holds a quarter of the
// energy that gives Hs 1 m on the 10-degree grid above, so Hs 0.5 m from 212.5 (written
// 212). Grids of 5 degrees and coarser write what they always wrote.
TEST(NetcdfHalfPlane, AFinerGridKeepsItsEnergyAndCoarserGridsTheirBytes) {
    SKIP_WITHOUT_NETCDF();
    const fs::path folder = scratch_folder();
    const PointSpectraCdl fine = one_fine_bin_between_columns();
    build_netcdf(cdl_text(fine), folder / "fine.nc", "nc3");
    const RunResult result = run_with(folder, run_arguments("fine.nc", "fine"));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(folder / "fine.dat"), crlf({"   0 98  1  1  0   0.50  10.0  10.0  212.   7.4  197."}));

    // Three frequencies of uneven energies at an azimuth between the columns' own.
    struct Coarse {
        int spacing;
        std::string eng;
    };
    const std::vector<Coarse> grids = {
        {5, crlf({"  3 35", " 0.08000 0.10000 0.12000", "98010100     0.0         0.   0.10000   20.50",
                  "    0.54000    0.36000    0.29000    0.44000    0.26000    0.19000    0.34000",
                  "    0.49000    0.31000    0.24000    0.39000    0.54000    0.36000    0.29000",
                  "    0.44000    0.26000    0.19000    0.34000    0.49000    0.31000    0.24000",
                  "    0.18000    0.19000    0.34000    0.49000    0.31000    0.24000    0.39000",
                  "    0.54000    0.36000    0.29000    0.44000    0.26000    0.19000    0.34000",
                  "    0.34000    0.49000    0.31000    0.24000    0.39000    0.54000    0.36000",
                  "    0.29000    0.44000    0.26000    0.19000    0.34000    0.49000    0.31000",
                  "    0.24000    0.39000    0.54000    0.36000    0.29000    0.44000    0.26000",
                  "    0.31000    0.54000    0.36000    0.29000    0.44000    0.26000    0.19000",
                  "    0.34000    0.49000    0.31000    0.24000    0.39000    0.54000    0.36000",
                  "    0.36000    0.29000    0.44000    0.26000    0.19000    0.34000    0.49000",
                  "    0.31000    0.24000    0.39000    0.54000    0.36000    0.29000    0.44000",
                  "    0.26000    0.19000    0.34000    0.49000    0.31000    0.24000    0.39000",
                  "    0.33000    0.34000    0.49000    0.31000    0.24000    0.39000    0.54000",
                  "    0.36000    0.29000    0.44000    0.26000    0.19000    0.34000    0.49000"})},
        {10, crlf({"  3 35", " 0.08000 0.10000 0.12000", "98010100     0.0         0.   0.12000   20.50",
                   "    0.52000    0.43000    0.23000    0.19500    0.27000    0.34500    0.42000",
                   "    0.49500    0.57000    0.48000    0.28000    0.24500    0.32000    0.39500",
                   "    0.47000    0.38000    0.18000    0.14500    0.22000    0.29500    0.37000",
                   "    0.31000    0.16000    0.14500    0.22000    0.29500    0.37000    0.44500",
                   "    0.52000    0.43000    0.23000    0.19500    0.27000    0.34500    0.42000",
                   "    0.32000    0.39500    0.47000    0.38000    0.18000    0.14500    0.22000",
                   "    0.29500    0.37000    0.44500    0.52000    0.43000    0.23000    0.19500",
                   "    0.27000    0.34500    0.42000    0.49500    0.57000    0.48000    0.28000",
                   "    0.27500    0.40000    0.49500    0.57000    0.48000    0.28000    0.24500",
                   "    0.32000    0.39500    0.47000    0.38000    0.18000    0.14500    0.22000",
                   "    0.23000    0.19500    0.27000    0.34500    0.42000    0.49500    0.57000",
                   "    0.48000    0.28000    0.24500    0.32000    0.39500    0.47000    0.38000",
                   "    0.18000    0.14500    0.22000    0.29500    0.37000    0.44500    0.52000",
                   "    0.46000    0.31000    0.29500    0.37000    0.44500    0.52000    0.43000",
                   "    0.23000    0.19500    0.27000    0.34500    0.42000    0.49500    0.57000"})},
        {15, crlf({"  3 35", " 0.08000 0.10000 0.12000", "98010100     0.0         0.   0.10000   20.50",
                   "    0.33000    0.38000    0.43000    0.48000    0.53000    0.58000    0.52000",
                   "    0.38667    0.25333    0.23000    0.28000    0.33000    0.38000    0.43000",
                   "    0.48000    0.42000    0.28667    0.15333    0.13000    0.18000    0.23000",
                   "    0.22000    0.17000    0.12000    0.13000    0.18000    0.23000    0.28000",
                   "    0.33000    0.38000    0.43000    0.48000    0.53000    0.47000    0.33667",
                   "    0.13000    0.18000    0.23000    0.28000    0.33000    0.38000    0.43000",
                   "    0.48000    0.53000    0.47000    0.33667    0.20333    0.18000    0.23000",
                   "    0.28000    0.33000    0.38000    0.43000    0.48000    0.53000    0.58000",
                   "    0.57000    0.52000    0.47000    0.48000    0.53000    0.58000    0.52000",
                   "    0.38667    0.25333    0.23000    0.28000    0.33000    0.38000    0.43000",
                   "    0.48000    0.53000    0.58000    0.52000    0.38667    0.25333    0.23000",
                   "    0.28000    0.33000    0.38000    0.43000    0.48000    0.42000    0.28667",
                   "    0.15333    0.13000    0.18000    0.23000    0.28000    0.33000    0.38000",
                   "    0.37000    0.32000    0.27000    0.28000    0.33000    0.38000    0.43000",
                   "    0.48000    0.53000    0.47000    0.33667    0.20333    0.18000    0.23000"})},
    };
    for (const Coarse& grid : grids) {
        SCOPED_TRACE(grid.spacing);
        PointSpectraCdl file;
        file.frequencies = {"0.08", "0.1", "0.12"};
        for (int d = 360 - grid.spacing; d >= 0; d -= grid.spacing) file.directions.push_back(std::to_string(d));
        file.efth = [](int, int, int f, int d) { return std::to_string(0.1 + 0.05 * ((f * 7 + d * 3) % 11)); };
        const std::string name = "grid" + std::to_string(grid.spacing);
        build_netcdf(cdl_text(file), folder / (name + ".nc"), "nc3");
        const RunResult run = run_with(folder, {"--files", name + ".nc", "--step", "6", "--site", "1", "--azimuth",
                                                "287", "--output", name + ".eng", "-q"});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(read_file(folder / (name + ".eng")), grid.eng);
    }
}

}  // namespace
