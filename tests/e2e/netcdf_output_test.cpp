// The NetCDF output (--netcdf, netcdf=yes): NAME.nc beside a station's three files, read
// back with ncdump and checked against them; the stations that ask for it; the same whole
// steps as the three files when a run fails; a program without its NetCDF module refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"
#include "support/netcdf_fixture.h"

namespace {

using namespace e2e;

using stationspec::testing::reads_netcdf;

bool has_ncdump() { return std::system("command -v ncdump >/dev/null 2>&1") == 0; }

const std::vector<double> frequencies = {0.05, 0.07, 0.09, 0.12};
constexpr int nf = 4;
constexpr int nd = 35;

// A record whose every cell holds energy of its own, so that a cell read in the wrong place shows.
FixtureRecord varied_record(int stamp, int k) {
    FixtureRecord result;
    result.header_line = record_header(stamp, 2, 3, "  10.00", "   6.50", " 200.00");
    for (int f = 1; f <= nf; ++f) {
        std::string row;
        for (int d = 1; d <= nd; ++d) {
            char value[32];
            std::snprintf(value, sizeof value, " %.5f", 0.01 * ((f * 13 + d * 7 + k * 5) % 37) + 0.001 * d);
            row += value;
            if (d % 5 == 0 && d < nd) row += "\n";
        }
        result.rows.push_back(row);
    }
    return result;
}

// Three 6-hourly files across 2000, named so that a list gives them in order.
std::vector<std::string> write_series(const fs::path& folder, const std::vector<int>& stamps) {
    fs::create_directories(folder / "out");
    std::vector<std::string> names;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        const std::string name = "s" + std::to_string(k) + ".spc";
        write_file(folder / name, spectrum_file(nf, nd, 270.0, frequencies, {varied_record(stamps[k], int(k))}));
        names.push_back(name);
    }
    return names;
}

// The values of variable `name` in an ncdump of the file (floats to 9 digits, so that each
// reads back as the very float written).
std::vector<double> dumped(const fs::path& nc, const std::string& name) {
    const fs::path dump = nc.parent_path() / (name + ".cdl");
    const std::string command =
        "ncdump -p 9,17 -v " + name + " '" + nc.string() + "' > '" + dump.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    const std::string text = read_file(dump);
    const std::size_t data = text.find("\ndata:\n");
    const std::size_t at = text.find("\n " + name + " =", data);
    if (data == std::string::npos || at == std::string::npos) return {};
    const std::size_t start = text.find('=', at) + 1;
    std::string values = text.substr(start, text.find(';', start) - start);
    for (char& c : values) {
        if (c == ',') c = ' ';
    }
    std::istringstream in(values);
    std::vector<double> parsed;
    for (double v = 0.0; in >> v;) parsed.push_back(v);
    return parsed;
}

// A text attribute of the ncdump header, as ncdump quotes it.
std::string header_line_of(const fs::path& nc, const std::string& what) {
    const fs::path dump = nc.parent_path() / "header.cdl";
    if (std::system(("ncdump -h '" + nc.string() + "' > '" + dump.string() + "' 2>/dev/null").c_str()) != 0) return {};
    const std::string text = read_file(dump);
    const std::size_t at = text.find(what);
    if (at == std::string::npos) return {};
    return text.substr(at, text.find('\n', at) - at);
}

// The model spectrum file's energies, step by step: after the counts and the frequency
// list, each step is a record header line and nf rows of 7 values a line.
std::vector<std::vector<double>> eng_matrices(const fs::path& eng) {
    std::istringstream in(read_file(eng));
    std::string line;
    std::vector<std::vector<double>> steps;
    std::getline(in, line);
    for (int lines = (nf + 9) / 10; lines > 0; --lines) std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<double> values;
        for (int lines = nf * ((nd + 6) / 7); lines > 0 && std::getline(in, line); --lines) {
            std::istringstream row(line);
            for (double v = 0.0; row >> v;) values.push_back(v);
        }
        steps.push_back(std::move(values));
    }
    return steps;
}

// The parameter series' Hs column, line by line.
std::vector<double> series_hs(const fs::path& dat) {
    std::istringstream in(read_file(dat));
    std::vector<double> hs;
    for (std::string line; std::getline(in, line);) {
        double value = 0.0;
        if (std::sscanf(line.c_str(), "%*d %*d %*d %*d %*d %lf", &value) == 1) hs.push_back(value);
    }
    return hs;
}

// Hs from efth per degree, as the program sums a spectrum: each band's columns over 5
// degrees, times the band's width (half the distance between its neighbours; the end
// bands take their inner neighbour's).
double hs_of(const std::vector<double>& efth, std::size_t step) {
    double m0 = 0.0;
    for (int i = 0; i < nf; ++i) {
        const int inner = i == 0 ? 1 : i == nf - 1 ? nf - 2 : i;
        const double width = (frequencies[std::size_t(inner + 1)] - frequencies[std::size_t(inner - 1)]) / 2.0;
        double band = 0.0;
        for (int j = 0; j < nd; ++j) band += efth[(step * nf + std::size_t(i)) * nd + std::size_t(j)] * 5.0;
        m0 += band * width;
    }
    return 4.0 * std::sqrt(m0);
}

TEST(NetcdfOutput, AListAcross2000WritesTheStationsSpectraAsTheThreeFilesHoldThem) {
    if (!reads_netcdf) GTEST_SKIP() << "this build has no NetCDF module";
    if (!has_ncdump()) GTEST_SKIP() << "ncdump (netcdf-bin) is not installed";
    const struct {
        const char* name;
        const char* azimuth;
        double columns_azimuth;  // the half plane the written columns are at
    } cases[] = {{"the hindcast's half plane", "0", 180.0}, {"rotated", "190", 190.0}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch_folder() / std::to_string(n++);
        const std::vector<std::string> files = write_series(folder, {99123118, 10100, 10106});
        std::vector<std::string> arguments = {"--files"};
        arguments.insert(arguments.end(), files.begin(), files.end());
        arguments.insert(arguments.end(), {"--step", "6", "--station", "2,3", "--depth", "20", "--boundary-depth", "25",
                                           "--azimuth", c.azimuth, "--output", "out/b.eng", "--netcdf"});
        const RunResult run = run_with(folder, arguments);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const fs::path nc = folder / "out/b.nc";
        ASSERT_TRUE(fs::exists(nc));
        EXPECT_FALSE(fs::exists(folder / "out/.b.nc.part"));
        EXPECT_FALSE(fs::exists(folder / "out/.b.nc.lock"));

        // Full years across 2000: 1999-12-31 18:00, then 2000-01-01 00:00 and 06:00.
        const double first = (10957.0 - 1.0) * 24.0 + 18.0;
        EXPECT_EQ(dumped(nc, "time"), (std::vector<double>{first, first + 6.0, first + 12.0}));
        EXPECT_NE(header_line_of(nc, "time:units"), "");
        EXPECT_EQ(header_line_of(nc, "time:units"), "time:units = \"hours since 1970-01-01 00:00:00\" ;");

        std::vector<double> stored_frequencies = dumped(nc, "freq");
        ASSERT_EQ(stored_frequencies.size(), frequencies.size());
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            EXPECT_FLOAT_EQ(float(stored_frequencies[i]), float(frequencies[i]));
        }
        const std::vector<double> dir = dumped(nc, "dir");
        ASSERT_EQ(dir.size(), std::size_t(nd));
        for (int j = 1; j <= nd; ++j) EXPECT_DOUBLE_EQ(dir[std::size_t(j - 1)], c.columns_azimuth - 5.0 * j) << j;
        EXPECT_EQ(dumped(nc, "azimuth"), std::vector<double>{c.columns_azimuth});
        EXPECT_EQ(dumped(nc, "depth"), std::vector<double>{20.0});
        EXPECT_EQ(dumped(nc, "boundary_depth"), std::vector<double>{25.0});
        EXPECT_EQ(header_line_of(nc, ":program = "), ":program = \"stationspec\" ;");
        EXPECT_NE(header_line_of(nc, ":inputs = "), "");
        EXPECT_EQ(header_line_of(nc, "dir:standard_name"), "dir:standard_name = \"sea_surface_wave_from_direction\" ;");

        // efth x 180/pi is the model spectrum's matrix, as its file prints it.
        const std::vector<double> efth = dumped(nc, "efth");
        const std::vector<std::vector<double>> matrices = eng_matrices(folder / "out/b.eng");
        ASSERT_EQ(matrices.size(), 3u);
        ASSERT_EQ(efth.size(), 3u * nf * nd);
        for (std::size_t t = 0; t < 3; ++t) {
            ASSERT_EQ(matrices[t].size(), std::size_t(nf * nd));
            for (std::size_t k = 0; k < matrices[t].size(); ++k) {
                const double stored = efth[t * nf * nd + k] * 180.0 / std::numbers::pi;
                EXPECT_NEAR(stored, matrices[t][k], 0.5e-5 + 1e-6 * matrices[t][k]) << "step " << t << " value " << k;
            }
        }
        // Hs summed from efth is the series' Hs within its two decimals, and hs the same.
        const std::vector<double> hs = dumped(nc, "hs");
        const std::vector<double> printed = series_hs(folder / "out/b.dat");
        ASSERT_EQ(hs.size(), 3u);
        ASSERT_EQ(printed.size(), 3u);
        for (std::size_t t = 0; t < 3; ++t) {
            EXPECT_NEAR(hs_of(efth, t), printed[t], 0.005 + 1e-6) << t;
            EXPECT_NEAR(hs[t], printed[t], 0.005 + 1e-6) << t;
        }
        for (const double dm : dumped(nc, "dm")) {
            EXPECT_GE(dm, 0.0);
            EXPECT_LT(dm, 360.0);
        }
        EXPECT_EQ(dumped(nc, "wspd").size(), 3u);
        EXPECT_EQ(dumped(nc, "wdir").size(), 3u);
    }
}

TEST(NetcdfOutput, TheTablesNetcdfColumnAndTheOptionChooseTheStations) {
    if (!reads_netcdf) GTEST_SKIP() << "this build has no NetCDF module";
    const struct {
        const char* name;
        const char* table;
        bool option;
        std::vector<bool> writes;
    } cases[] = {
        {"netcdf=yes on one line", "2 3 20 0 0 out/a.eng netcdf=yes\n2 3 20 0 0 out/b.eng\n", false, {true, false}},
        {"--netcdf, netcdf=no",
         "2 3 20 0 0 out/a.eng\n2 3 20 0 0 out/b.eng netcdf=no # comment\n",
         true,
         {true, false}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch_folder() / std::to_string(n++);
        const std::vector<std::string> files = write_series(folder, {98010100, 98010106});
        write_file(folder / "t.txt", c.table);
        std::vector<std::string> arguments = {"--files", files[0], files[1], "--step", "6", "--stations", "t.txt"};
        if (c.option) arguments.push_back("--netcdf");
        const RunResult run = run_with(folder, arguments);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(fs::exists(folder / "out/a.nc"), c.writes[0]);
        EXPECT_EQ(fs::exists(folder / "out/b.nc"), c.writes[1]);
        EXPECT_TRUE(fs::exists(folder / "out/b.dat"));
    }
    {
        // Many stations converted at once on several threads share the NetCDF library,
        // which takes one call at a time.
        const fs::path folder = scratch_folder() / std::to_string(n++);
        const std::vector<std::string> files = write_series(folder, {98010100, 98010106});
        std::string table;
        for (int k = 0; k < 8; ++k) table += "2 3 20 0 0 out/s" + std::to_string(k) + ".eng netcdf=yes\n";
        write_file(folder / "t.txt", table);
        const RunResult run = run_with(folder, {"--files", files[0], files[1], "--step", "6", "--stations", "t.txt",
                                                "--jobs", "4", "--report", "run.json"});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_NE(read_file(folder / "run.json").find("\"netcdf\":\"out/s7.nc\""), std::string::npos);
        for (int k = 0; k < 8; ++k) {
            const fs::path nc = folder / ("out/s" + std::to_string(k) + ".nc");
            EXPECT_TRUE(fs::exists(nc)) << k;
            if (has_ncdump()) {
                EXPECT_EQ(dumped(nc, "time").size(), 2u) << k;
            }
        }
    }
    const struct {
        const char* name;
        const char* table;
        std::string says;
    } refused[] = {
        {"not yes or no", "2 3 20 0 0 out/a.eng netcdf=maybe\n",
         "t.txt, line 1: \"netcdf=maybe\" is not netcdf=yes or netcdf=no"},
        {"the NetCDF output is the model spectrum file", "2 3 20 0 0 out/a.nc netcdf=yes\n", "out/a.nc"},
        {"the NetCDF output is another station's", "2 3 20 0 0 out/a.eng netcdf=yes\n2 3 20 0 0 out/a.nc\n",
         "out/a.nc"},
    };
    if (std::system("command -v prlimit >/dev/null 2>&1") == 0) {
        // Under 40 descriptors a run holds at most 10 NetCDF outputs open.
        const fs::path folder = scratch_folder() / std::to_string(n++);
        const std::vector<std::string> files = write_series(folder, {98010100});
        std::string table;
        for (int k = 0; k < 11; ++k) table += "2 3 20 0 0 out/s" + std::to_string(k) + ".eng netcdf=yes\n";
        write_file(folder / "t.txt", table);
        const RunResult run =
            run_with(folder, {"--files", files[0], "--step", "6", "--stations", "t.txt"}, "prlimit --nofile=40:40");
        EXPECT_EQ(run.exit_status, 2) << run.err;
        EXPECT_NE(run.err.find("11 stations ask for the NetCDF output"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("writes at most 10"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(folder / "out"));
    }
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch_folder() / std::to_string(n++);
        const std::vector<std::string> files = write_series(folder, {98010100});
        write_file(folder / "t.txt", c.table);
        const RunResult run = run_with(folder, {"--files", files[0], "--step", "6", "--stations", "t.txt"});
        EXPECT_EQ(run.exit_status, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(folder / "out"));
    }
}

TEST(NetcdfOutput, ADryRunNamesTheNetcdfOutputAndWritesNothing) {
    if (!reads_netcdf) GTEST_SKIP() << "this build has no NetCDF module";
    const fs::path folder = scratch_folder();
    const std::vector<std::string> files = write_series(folder, {98010100});
    const RunResult run = run_with(folder, {"--dry-run", "--files", files[0], "--step", "6", "--station", "2,3",
                                            "--depth", "20", "--output", "out/b.eng", "--netcdf"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("out/b.eng, out/b.txt, out/b.dat, out/b.nc"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_empty(folder / "out"));
}

TEST(NetcdfOutput, ANetcdfStationKeepsItsPositionAndTheFilesTimes) {
    if (!reads_netcdf) GTEST_SKIP() << "this build has no NetCDF module";
    if (!has_ncdump() || std::system("command -v ncgen >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ncdump and ncgen (netcdf-bin) are not installed";
    }
    const fs::path folder = scratch_folder();
    fs::create_directories(folder / "out");
    for (const char* month : {"199801", "199802"}) {
        const std::string cdl = std::string(STATIONSPEC_EXAMPLES) + "/ww3.points." + month + ".cdl";
        const std::string nc = (folder / ("ww3.points." + std::string(month) + ".nc")).string();
        ASSERT_EQ(std::system(("ncgen -k nc4 -o '" + nc + "' '" + cdl + "'").c_str()), 0);
    }
    const RunResult run =
        run_with(folder, {"--files", "ww3.points.199801.nc", "ww3.points.199802.nc", "--step", "3", "--site", "41008",
                          "--azimuth", "300", "--output", "out/buoy.eng", "--netcdf"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const fs::path nc = folder / "out/buoy.nc";
    EXPECT_EQ(dumped(nc, "azimuth"), std::vector<double>{300.0});
    ASSERT_EQ(dumped(nc, "lon").size(), 1u);
    EXPECT_NEAR(dumped(nc, "lon")[0], -80.87, 1e-4);
    EXPECT_NEAR(dumped(nc, "lat")[0], 31.40, 1e-4);
    // 1998-01-31 18:00, 3-hourly into February.
    const std::vector<double> time = dumped(nc, "time");
    ASSERT_EQ(time.size(), series_hs(folder / "out/buoy.dat").size());
    ASSERT_FALSE(time.empty());
    EXPECT_EQ(time[0], (10227.0 + 30.0) * 24.0 + 18.0);
    for (std::size_t t = 1; t < time.size(); ++t) EXPECT_EQ(time[t] - time[t - 1], 3.0);
}

TEST(NetcdfOutput, AFailedRunLeavesTheSameWholeStepsAsTheThreeFiles) {
    if (!reads_netcdf) GTEST_SKIP() << "this build has no NetCDF module";
    if (!has_ncdump()) GTEST_SKIP() << "ncdump (netcdf-bin) is not installed";
    const fs::path folder = scratch_folder();
    std::vector<std::string> files = write_series(folder, {98010100, 98010106, 98010112});
    // The third file's record holds a value that is no number: the run fails there.
    std::string broken = read_file(folder / files[2]);
    broken.replace(broken.rfind(' ') + 1, 1, "x");
    write_file(folder / files[2], broken);
    std::vector<std::string> arguments = {"--files"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(),
                     {"--step", "6", "--station", "2,3", "--depth", "20", "--output", "out/b.eng", "--netcdf"});
    const RunResult run = run_with(folder, arguments);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(series_hs(folder / "out/b.dat").size(), 2u) << run.err;
    EXPECT_EQ(dumped(folder / "out/b.nc", "time").size(), 2u);
    const std::vector<double> hs = dumped(folder / "out/b.nc", "hs");
    const std::vector<double> printed = series_hs(folder / "out/b.dat");
    ASSERT_EQ(hs.size(), printed.size());
    for (std::size_t t = 0; t < hs.size(); ++t) EXPECT_NEAR(hs[t], printed[t], 0.005 + 1e-6) << t;
    EXPECT_FALSE(fs::exists(folder / "out/.b.nc.part"));
}

TEST(NetcdfOutput, WithoutTheModuleTheRunRefusesBeforeWritingAnything) {
    const fs::path root = scratch_folder();
    fs::create_directories(root / "bin");
    const fs::path program = root / "bin" / "stationspec";
    fs::copy_file(STATIONSPEC_BINARY, program);
    const fs::path folder = root / "run";
    const std::vector<std::string> files = write_series(folder, {98010100});
    const RunResult run = run_program_at(
        program, folder,
        {"--files", files[0], "--step", "6", "--station", "2,3", "--depth", "20", "--output", "out/b.eng", "--netcdf"});
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_NE(run.err.find("needs the NetCDF module, which is missing"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(folder / "out"));
    // Without --netcdf the same run writes its three files.
    const RunResult text = run_program_at(
        program, folder,
        {"--files", files[0], "--step", "6", "--station", "2,3", "--depth", "20", "--output", "out/b.eng"});
    EXPECT_EQ(text.exit_status, 0) << text.err;
}

// Opened by Python's netCDF4 or xarray where either is installed.
TEST(NetcdfOutput, PythonOpensIt) {
    if (!reads_netcdf) GTEST_SKIP() << "this build has no NetCDF module";
    const char* const readers[] = {
        "import netCDF4, sys; d = netCDF4.Dataset(sys.argv[1]); e = d['efth'][:]; "
        "print(d['hs'].shape[0], e.shape[1], e.shape[2], d['dir'].standard_name)",
        "import xarray, sys; d = xarray.open_dataset(sys.argv[1]); "
        "print(d.hs.size, d.efth.shape[1], d.efth.shape[2], d.dir.attrs['standard_name'])",
    };
    const fs::path folder = scratch_folder();
    const std::vector<std::string> files = write_series(folder, {98010100, 98010106});
    std::vector<std::string> arguments = {"--files"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(),
                     {"--step", "6", "--station", "2,3", "--depth", "20", "--output", "out/b.eng", "--netcdf"});
    ASSERT_EQ(run_with(folder, arguments).exit_status, 0);
    // Debian's interpreter first, where its python3-netcdf4 is, then the one on PATH.
    const char* const pythons[] = {"/usr/bin/python3", "python3"};
    bool opened = false;
    for (const char* reader : readers) {
        const std::string module = std::string(reader).substr(7, std::string(reader).find(',') - 7);
        std::string python;
        for (const char* candidate : pythons) {
            if (std::system((std::string(candidate) + " -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0) {
                python = candidate;
                break;
            }
        }
        if (python.empty()) continue;
        write_file(folder / "read.py", reader);
        const std::string out = (folder / "python.out").string();
        ASSERT_EQ(std::system((python + " '" + (folder / "read.py").string() + "' '" + (folder / "out/b.nc").string() +
                               "' > '" + out + "'")
                                  .c_str()),
                  0)
            << module;
        EXPECT_EQ(read_file(out), "2 4 35 sea_surface_wave_from_direction\n") << module;
        opened = true;
    }
    if (!opened) GTEST_SKIP() << "neither netCDF4 nor xarray is installed for python3";
}

}  // namespace
