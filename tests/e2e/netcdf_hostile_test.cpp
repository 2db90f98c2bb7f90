// NetCDF files that lie about their contents or are cut short, as one table. Each row
// builds its file, runs the real program over it, and checks the status, the message
// naming the file, that no input changed, and that an output of the same name made
// earlier is untouched (a refusal) or the outputs hold whole steps (a run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "support/netcdf_fixture.h"

namespace {

using namespace e2e;
using stationspec::testing::build_netcdf;
using stationspec::testing::cdl_text;
using stationspec::testing::PointSpectraCdl;

// Directions going to 350 down to 0; the bin going to 30 comes from 210, the shore
// normal of the azimuth 300.
constexpr int to_30 = (350 - 30) / 10;

// Station "north" at two times, one bin from 210 at 0.1 Hz whose energy gives Hs 1 m.
PointSpectraCdl sound_file() {
    PointSpectraCdl file;
    // The two times are a quarter of a day apart, which fits the --step of 6 hours; the expected
    // lines show them as 98 1 1 at hours 0 and 6.
    file.times = {"2922", "2922.25"};
    file.frequencies = {"0.05", "0.1", "0.15"};
    // Gives 36 directions in falling order, so index d stands for 350 - 10 d degrees; to_30 is 32.
    // A row that changes the list changes what an index means.
    for (int d = 350; d >= 0; d -= 10) file.directions.push_back(std::to_string(d));
    file.names = {"north"};
    file.winds = {"7.4", "7.4"};
    file.wind_directions = {"197", "197"};
    file.efth_attributes = {"efth:_FillValue = -1.f"};
    // Hs is 4 times the root of the total energy, so 1 m needs 0.0625 m2. The bin is 0.05 Hz wide
    // (half of 0.15 - 0.05) and 10 degrees, or 0.174533 radians, so its density is 0.0625 / (0.05
    // x 0.174533) = 7.16197.
    file.efth = [](int, int, int f, int d) -> std::string { return f == 1 && d == to_30 ? "7.16197" : "0"; };
    return file;
}

// Replaces the first occurrence only. It throws when there is none, as otherwise a row would go on
// to test the sound file under the name of a damaged one.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::invalid_argument("no \"" + from + "\" in the CDL");
    return text.replace(at, from.size(), to);
}

// How a row makes its file "p.nc" in the folder.
using Maker = std::function<void(const fs::path& folder)>;

// Nothing is built here: the returned function holds copies of its arguments and makes the file
// when the test calls it, so rows() can be put together without touching the disk. "nc3" is the
// classic format, "nc4" the HDF5-based one.
Maker built(const std::function<std::string()>& cdl, const std::string& kind = "nc3") {
    return [cdl, kind](const fs::path& folder) { build_netcdf(cdl(), folder / "p.nc", kind); };
}

// Changes the description before it becomes CDL, for faults that the fields of PointSpectraCdl can
// express. Each call starts from a fresh sound_file(), so no row sees another's change.
Maker with_file(std::function<PointSpectraCdl(PointSpectraCdl)> change, const std::string& kind = "nc3") {
    return built([change] { return cdl_text(change(sound_file())); }, kind);
}

// Changes the finished CDL text, for faults placed by hand, such as a fill value among the
// frequencies or a data section with no times.
Maker with_cdl(std::function<std::string(std::string)> change, const std::string& kind = "nc3") {
    return built([change] { return change(cdl_text(sound_file())); }, kind);
}

struct Row {
    std::string what;
    Maker make;
    // Not enough to tell whether outputs were written: the row in which every spectrum is fill
    // values ends with 1 and still writes its series. The test goes by dat for that.
    int status;
    std::string err;  // standard error whole
    // For a run that writes: its parameter series, whole steps.
    std::vector<std::string> dat;
    std::vector<std::string> more_arguments = {};
};

const std::string refused_prefix = "stationspec: NetCDF file \"p.nc\": ";

std::vector<Row> rows() {
    // After the date and hour come Hs 1.00, two periods of 10.0 s (one over 0.1 Hz), the direction
    // 210 and the wind. The line at hour 6 differs in the hour alone.
    const std::string bin_from_210 = "   0 98  1  1  0   1.00  10.0  10.0  210.   7.4  197.";
    const std::string second_from_210 = "   0 98  1  1  6   1.00  10.0  10.0  210.   7.4  197.";
    return {
        {"a sound file", with_file([](PointSpectraCdl f) { return f; }), 0, "", {bin_from_210, second_from_210}},
        {"a classic file cut by its last 84 bytes",
         [](const fs::path& folder) {
             build_netcdf(cdl_text(sound_file()), folder / "p.nc", "nc3");
             // The whole file has 1868 bytes, and 1868 - 84 = 1784; the message gives both sizes.
             // A change to sound_file() that alters the file's size, such as a longer name, alters
             // these numbers too.
             fs::resize_file(folder / "p.nc", fs::file_size(folder / "p.nc") - 84);
         },
         1,
         refused_prefix + "it ends at 1784 bytes, before the end of its data at 1868 bytes: the file is cut short\n",
         {}},
        {"a zero-length file",
         [](const fs::path& folder) { write_file(folder / "p.nc", ""); },
         2,
         "stationspec: the time-step file \"p.nc\" is empty (0 bytes), and --site chooses a station of NetCDF input "
         "(see stationspec --help)\n",
         {}},
        {"a gzip-compressed file",
         [](const fs::path& folder) {
             // Built under another name first, because gzip's output is to be p.nc itself: the
             // name ends in .nc while the content is compressed. q.nc is removed so that p.nc is
             // the one input left.
             build_netcdf(cdl_text(sound_file()), folder / "q.nc", "nc3");
             const std::string command = "gzip -c '" + (folder / "q.nc").string() + "' > '" +
                                         (folder / "p.nc").string() + "' && rm '" + (folder / "q.nc").string() + "'";
             // An ASSERT returns from this lambda only, not from the test, so after a failure here
             // the row's remaining checks still run.
             ASSERT_EQ(std::system(command.c_str()), 0);
         },
         2,
         "stationspec: the time-step file \"p.nc\" is gzip-compressed (a NetCDF file is read uncompressed: gunzip "
         "it first), and --site chooses a station of NetCDF input (see stationspec --help)\n",
         {}},
        {"a NetCDF-4 file declaring 10^9 frequencies",
         built(
             [] {
                 // Written out by hand and not derived from sound_file(), since the fault is in
                 // the declared size alone. Data is given for time only; the refusal has to come
                 // from the dimension, before space for that many values is asked for.
                 return std::string(
                     "netcdf big {\ndimensions:\n  time = 1 ;\n  station = 1 ;\n  frequency = 1000000000 ;\n"
                     "  direction = 36 ;\nvariables:\n  double time(time) ;\n"
                     "    time:units = \"days since 1990-01-01 00:00:00\" ;\n  float frequency(frequency) ;\n"
                     "  float direction(direction) ;\n  float efth(time, station, frequency, direction) ;\n"
                     "data:\n  time = 2922 ;\n}\n");
             },
             "nc4"),
         1,
         refused_prefix +
             "its dimension \"frequency\" declares 1000000000 frequencies, more than the 1000 a point-spectrum file "
             "may hold\n",
         {}},
        {"a frequency that is a fill value",
         with_cdl(
             [](std::string cdl) { return replaced(cdl, "frequency = 0.05, 0.1, 0.15", "frequency = 0.05, _, 0.15"); }),
         1,
         refused_prefix + "its frequency 2 of 3 is a fill value or not a number: a coordinate must hold every value\n",
         {}},
        {"an infinite energy, read as none and counted",
         with_file([](PointSpectraCdl f) {
             // The fill value must have the type of its variable, so the attribute changes from
             // -1.f to -1. together with the type.
             f.efth_type = "double";
             f.efth_attributes = {"efth:_FillValue = -1."};
             // The good bin stays as in the sound file, and the infinite one is at the next
             // frequency. It occurs once in each of the two time steps, hence the 2 values of the
             // warning, and as it is read as zero the output lines equal the sound file's.
             f.efth = [](int, int, int fr, int d) -> std::string {
                 if (fr == 1 && d == to_30) return "7.16197";
                 return fr == 2 && d == to_30 ? "Infinity" : "0";
             };
             return f;
         }),
         0,
         "stationspec: station 1 \"north\" (o.eng): warning: 2 spectrum values were a fill value or no energy (not a "
         "number, below zero or beyond any sea's), read as zero\n",
         {bin_from_210, second_from_210}},
        {"a spectrum all fill values in one step",
         with_file([](PointSpectraCdl f) {
             // The second step is fill values throughout: 3 frequencies x 36 directions = 108. It
             // is still written, with Hs 0.00 and NaN for a period, so the series keeps its two
             // lines.
             f.efth = [](int t, int, int fr, int d) -> std::string {
                 if (t == 1) return "_";
                 return fr == 1 && d == to_30 ? "7.16197" : "0";
             };
             return f;
         }),
         0,
         "stationspec: station 1 \"north\" (o.eng): warning: 1 of 2 time steps hold no energy in the half plane (Hs "
         "0)\nstationspec: station 1 \"north\" (o.eng): warning: 108 spectrum values were a fill value or no energy "
         "(not a number, below zero or beyond any sea's), read as zero\n",
         {bin_from_210, "   0 98  1  1  6   0.00   6.7 NaN    210.   7.4  197."}},
        {"every spectrum all fill values",
         with_file([](PointSpectraCdl f) {
             // Both steps are empty now, 2 x 108 = 216 values. The status becomes 1, but the
             // outputs are written all the same, so this row has lines to compare.
             f.efth = [](int, int, int, int) -> std::string { return "_"; };
             return f;
         }),
         1,
         "stationspec: station 1 \"north\" (o.eng): none of its 2 time steps holds any energy in the half plane of "
         "the azimuth 300 (the files' spectra cover the whole circle, and hold none there)\n"
         "stationspec: station 1 \"north\" (o.eng): warning: 216 spectrum values were a fill value or no energy (not "
         "a number, below zero or beyond any sea's), read as zero\n",
         {"   0 98  1  1  0   0.00   6.7 NaN    210.   7.4  197.",
          "   0 98  1  1  6   0.00   6.7 NaN    210.   7.4  197."}},
        {"a time dimension of 0 records",
         with_cdl([](std::string cdl) {
             // An unlimited dimension is as long as the data given for it, so it has 0 records
             // once the data section leaves out everything that runs over time.
             cdl = replaced(cdl, "time = 2 ;", "time = UNLIMITED ;");
             // The 350 tells the line with the direction values from the one that declares the
             // dimension's length, 36.
             const std::size_t directions = cdl.find("  direction = 350");
             // Keeps the declarations up to "data:" and writes a new data section with the
             // frequencies and the direction line alone, so the coordinates are sound and the lack
             // of times is the one fault.
             return cdl.substr(0, cdl.find("data:")) + "data:\n  frequency = 0.05, 0.1, 0.15 ;\n" +
                    cdl.substr(directions, cdl.find('\n', directions) - directions) + "\n}\n";
         }),
         1,
         "stationspec: NetCDF file \"p.nc\" holds no time step (its time dimension has 0 records); no time step "
         "written\n",
         {}},
        {"a single direction",
         with_file([](PointSpectraCdl f) {
             // With a single direction the index to_30 does not exist, so the energy is a plain 1
             // in every bin.
             f.directions = {"270"};
             f.efth = [](int, int, int, int) -> std::string { return "1"; };
             return f;
         }),
         1,
         refused_prefix + "it has 1 direction: a grid needs at least 4\n",
         {}},
        {"a full circle with a hole",
         with_file([](PointSpectraCdl f) {
             // Takes out indices 10 to 12, which are 250, 240 and 230. The neighbours left are 260
             // and 220, 40 degrees apart, against a limit of twice the spacing, 20.
             f.directions.erase(f.directions.begin() + 10, f.directions.begin() + 13);
             return f;
         }),
         1,
         refused_prefix +
             "its directions leave a gap of 40 degrees after 220, more than twice their spacing of 10 degrees: a full "
             "circle with a hole\n",
         {}},
        {"a direction given twice",
         with_file([](PointSpectraCdl f) {
             // Index 5 was 300. The list now holds 30 there and again at index 32.
             f.directions[5] = "30";
             return f;
         }),
         1,
         refused_prefix + "its direction 30 is given twice\n",
         {}},
        {"a time beyond the calendar",
         with_cdl([](std::string cdl) { return replaced(cdl, "time = 2922, 2922.25", "time = 2922, 1e300"); }),
         1,
         refused_prefix + "the time 1e+300 lies beyond the calendar's years 1 to 9999\n",
         {}},
        // A sector going to 0 up to 90 (from 180 to 270), its bin at the end from 270: in
        // column 6 and half in column 7 (265), none wrapped into column 5 (275), and
        // rescaled to the bin's energy, which gives Hs 1 m from 268.
        {"a sector grid",
         with_file([](PointSpectraCdl f) {
             // The list is rebuilt in rising order with ten entries, so index 9 is the direction
             // 90 and to_30 no longer applies.
             f.directions.clear();
             for (int d = 0; d <= 90; d += 10) f.directions.push_back(std::to_string(d));
             f.efth = [](int, int, int fr, int d) -> std::string { return fr == 1 && d == 9 ? "7.16197" : "0"; };
             return f;
         }),
         0,
         "",
         {"   0 98  1  1  0   1.00  10.0  10.0  268.   7.4  197.",
          "   0 98  1  1  6   1.00  10.0  10.0  268.   7.4  197."}},
    };
}

TEST(NetcdfHostileFiles, AreRefusedByNameOrReadAsTheyAre) {
    SKIP_WITHOUT_NETCDF();
    // The rows share one test, and the checks in the loop are EXPECTs, so a failing row does not
    // keep the later ones from running; the trace names the row in each failure.
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        const fs::path folder = scratch_folder() / "case";
        fs::create_directories(folder);
        row.make(folder);
        // Read after the file is made and before the run, to compare with what the program leaves
        // behind.
        const std::string input = read_file(folder / "p.nc");
        // An earlier run's outputs, which a refused run leaves as they are.
        for (const char* name : {"o.eng", "o.txt", "o.dat"}) write_file(folder / name, "earlier\n");
        // The same arguments serve each row. --site is what makes an empty or gzip-compressed p.nc
        // end with status 2, and the azimuth 300 sets the half plane around 210 in which the
        // energy must lie. o.txt and o.dat take their names from o.eng.
        std::vector<std::string> arguments = {"--files", "p.nc",      "--step", "6",        "--site",
                                              "1",       "--azimuth", "300",    "--output", "o.eng"};
        arguments.insert(arguments.end(), row.more_arguments.begin(), row.more_arguments.end());
        const RunResult result = run_with(folder, arguments);
        EXPECT_EQ(result.exit_status, row.status) << result.err;
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(read_file(folder / "p.nc"), input);
        // No expected lines means that the three earlier outputs must be unchanged, so a refusal
        // has to come before any of them is opened for writing.
        if (row.dat.empty()) {
            for (const char* name : {"o.eng", "o.txt", "o.dat"}) EXPECT_EQ(read_file(folder / name), "earlier\n");
        } else {
            // The series ends its lines with CR LF, and comparing the whole file also catches a
            // line too many or one cut short.
            std::string dat;
            for (const std::string& line : row.dat) dat += line + "\r\n";
            EXPECT_EQ(read_file(folder / "o.dat"), dat);
        }
        // The next row uses the same folder name, so this row's input and outputs must be gone
        // before it starts.
        fs::remove_all(folder);
    }
}

}  // namespace
