/*
 * Checks how point-spectrum NetCDF files become time steps of station spectra on the 35 half-plane
 * columns. The file tests describe a small data set as a PointSpectraCdl or as CDL text, have
 * ncgen build it, open it as a SpectrumSeries through the loaded module, and compare what
 * scan_step or scan_steps returns, either field by field or as the text of legacy_step_text. Those
 * tests must skip before they touch the module or ncgen, as either may be absent. The rest need no
 * file: station lookup, column rounding, block sizes and the module search run on values in
 * memory, and recovery from a read fault uses a small reader defined here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "input/file_scan.h"
#include "netcdf/legacy_dump.h"
#include "netcdf/module_loader.h"
#include "netcdf/spectrum_series.h"
#include "support/netcdf_fixture.h"
#include "support/scratch.h"

namespace stationspec::netcdf {
namespace {

namespace fs = std::filesystem;
using testing::PointSpectraCdl;
using testing::ten_degree_directions;

// The root is a function-local static, made once per process, so two calls with the same name give
// the same folder. Tests that share a folder name must therefore use different file names.
fs::path scratch(const std::string& name) {
    static const test_support::ProcessScratch root("stationspec-netcdf-");
    const fs::path folder = root.root() / name;
    fs::create_directories(folder);
    return folder;
}

#ifdef STATIONSPEC_NETCDF_MODULE_PATH
constexpr const char* module_path = STATIONSPEC_NETCDF_MODULE_PATH;
#else
// A null path makes the tests that need the module skip before they call built_module, which has
// to be given a real path.
constexpr const char* module_path = nullptr;
#endif

// The build's module, as the program loads it.
std::shared_ptr<const LoadedModule> built_module() { return LoadedModule::load({module_path}); }

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would run on. The do-while makes it one
// statement that takes a semicolon.
#define SKIP_WITHOUT_NCGEN()                                                              \
    do {                                                                                  \
        if (module_path == nullptr) GTEST_SKIP() << "this build reads no NetCDF files";   \
        if (!testing::has_ncgen()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed"; \
    } while (false)

// Directions the waves go to, 350 down to 0: the bin going to 30 comes from 210.
int bin_going_to(int degrees) { return (350 - degrees) / 10; }

// Two stations at two times. Station 1 at the first time: one bin from 210 (the shore
// normal at A = 300) at 0.1 Hz; station 2: one bin from 30, behind the coast, a wind of
// exactly 1.0, and at the second time no wind and a fill value in its spectrum.
PointSpectraCdl two_stations() {
    // Winds and their directions are listed time by time, with the stations inside each time, so
    // the fourth entry "_" is station 2 at the second time. Times count days from 1990-01-01: 2922
    // is eight years of 365 days plus the leap days of 1992 and 1996, which is 1998-01-01 00:00,
    // and 2922.25 is 06:00 that day.
    PointSpectraCdl file;
    file.times = {"2922", "2922.25"};
    file.frequencies = {"0.05", "0.1", "0.15"};
    file.directions = ten_degree_directions();
    // The leading blanks are there to be trimmed: the series must give this name as "south pier".
    file.names = {"north", "  south pier"};
    file.longitudes = {"-81.5", "-80.25"};
    file.latitudes = {"30.25", "29"};
    file.depths = {"20.5", "12"};
    file.winds = {"7.4", "1.0", "6.25", "_"};
    file.wind_directions = {"197", "10", "200", "_"};
    // The indices count from 0, unlike the station numbers passed to scan_step. The order of the
    // tests matters: the fill at the second time must be chosen before the general formula for
    // that time. That formula gives, for s = 0, f = 1, d = 4, 0.001 * (1 + 0 + 7 + 12 % 11) =
    // 0.009.
    file.efth = [](int t, int s, int f, int d) -> std::string {
        if (t == 0 && s == 0 && f == 1 && d == bin_going_to(30)) return "7.16197";
        if (t == 0 && s == 1 && f == 1 && d == bin_going_to(210)) return "3";
        if (t == 1 && s == 1 && f == 0 && d == 0) return "_";
        if (t == 1) return std::to_string(0.001 * (1 + s + f * 7 + d * 3 % 11));
        return "0";
    };
    return file;
}

// Names the folder after the running test, so file names need to differ only within one test. It
// can be called only while a test runs, because outside one there is no current test info to ask.
fs::path built(const PointSpectraCdl& file, const std::string& name, const std::string& kind = "nc3") {
    const fs::path path = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name()) / name;
    testing::build_netcdf(testing::cdl_text(file), path, kind);
    return path;
}

// Station numbers count from 1, while the vectors of results count from 0 in the order of the
// request.
const std::vector<int> both = {1, 2};

// Each format goes through the same value checks, and the dumped text of both steps is kept, so
// that the last comparison also covers fields that are not checked one by one.
TEST(NetcdfSeries, ClassicAndNetcdf4FilesReadAlike) {
    SKIP_WITHOUT_NCGEN();
    std::vector<std::string> texts;
    for (const std::string kind : {"nc3", "nc4"}) {
        const fs::path path = built(two_stations(), "two." + kind, kind);
        EXPECT_TRUE(is_netcdf_file(path.string())) << kind;
        const SpectrumSeries series(path.string(), {}, built_module());
        ASSERT_EQ(series.stations().size(), 2u);
        EXPECT_EQ(series.stations()[0].name, "north");
        EXPECT_EQ(series.stations()[1].name, "south pier");
        EXPECT_DOUBLE_EQ(series.stations()[1].longitude, -80.25);
        EXPECT_DOUBLE_EQ(series.stations()[1].latitude, 29.0);
        EXPECT_EQ(series.stations()[0].depth, 20.5f);
        ASSERT_EQ(series.times().size(), 2u);
        EXPECT_EQ(series.times()[0].stamp, 98010100);
        EXPECT_EQ(series.times()[1].stamp, 98010106);
        EXPECT_EQ(series.frequencies(), (std::vector<float>{0.05f, 0.1f, 0.15f}));

        const StepScan first = series.scan_step(0, both, 300.0f);
        EXPECT_EQ(first.scan.outcome, input::FileOutcome::scanned);
        EXPECT_EQ(first.scan.header.nf, 3);
        EXPECT_EQ(first.scan.header.nd, 35);
        // The header carries the shore azimuth plus 90 degrees: 300 gives 390, not wrapped to 30.
        EXPECT_EQ(first.scan.header.reference_angle, 390.0f);
        ASSERT_EQ(first.scan.stations.size(), 2u);
        const input::StationScan& north = first.scan.stations[0];
        EXPECT_EQ(north.outcome, input::StationOutcome::found);
        for (int i = 1; i <= 3; ++i) {
            for (int j = 1; j <= 35; ++j) {
                // The file's bins are 10 degrees wide and the columns 5 apart, so a single bin
                // spreads as a triangle: its whole value at its own column 18 and half at 17 and
                // 19. Frequency 0.1 is the second, hence i = 2.
                const float expected = i != 2 ? 0.0f : j == 18 ? 7.16197f : j == 17 || j == 19 ? 7.16197f / 2 : 0.0f;
                EXPECT_NEAR(north.overlay.value(i, j), expected, 1e-6) << kind << " E(" << i << ", " << j << ")";
            }
        }
        EXPECT_NEAR(first.kept_share[0], 1.0, 1e-12);
        EXPECT_EQ(north.record.stamp, 98010100);
        EXPECT_EQ(north.record.ni, 1);
        EXPECT_EQ(north.record.nj, 1);
        EXPECT_EQ(north.record.aux_value, 20.5f);
        EXPECT_EQ(north.record.wind_speed, 7.4f);
        EXPECT_EQ(north.record.series_wind, 7.4f);
        EXPECT_EQ(north.record.wind_direction, 197.0f);

        // Behind the coast: nothing kept. A real wind of 1.0 is a wind, not the mark.
        const input::StationScan& south = first.scan.stations[1];
        for (float value : south.overlay.values) EXPECT_EQ(value, 0.0f);
        // The share is 0 although the station has energy in the file: its only bin comes from 30,
        // which is on the land side at A = 300.
        EXPECT_EQ(first.kept_share[1], 0.0);
        EXPECT_EQ(south.record.wind_speed, 1.0f);
        EXPECT_EQ(south.record.series_wind, 1.0f);
        // Fills and shares are indexed by position in the request, not by station number, so
        // station 2 is at 1 here and at 0 below, where it is requested alone.
        EXPECT_EQ(first.fills[1], 0);

        // No wind: the series' mark. A fill value: zero energy, counted.
        const StepScan second = series.scan_step(1, std::vector<int>{2}, 300.0f);
        // A missing wind gives two different values: 0 as the record's wind speed and 999 as the
        // series wind. For a wind that is present the two are equal, as with 7.4 and 1.0 above.
        EXPECT_EQ(second.scan.stations[0].record.wind_speed, 0.0f);
        EXPECT_EQ(second.scan.stations[0].record.series_wind, 999.0f);
        // The record keeps the station's number in the file, 2, even though it is the first and
        // only station of this request.
        EXPECT_EQ(second.scan.stations[0].record.ni, 2);
        EXPECT_EQ(second.fills[0], 1);
        texts.push_back(legacy_step_text(first) + legacy_step_text(second));
    }
    EXPECT_EQ(texts[0], texts[1]);
}

// The same data is written with the station dimension ahead of time. If the reader mixed up the
// two indices, station 2 at the first time would change places with station 1 at the second, and
// the dumps would differ.
TEST(NetcdfSeries, StationBeforeTimeReadsAsTimeBeforeStation) {
    SKIP_WITHOUT_NCGEN();
    PointSpectraCdl station_first = two_stations();
    station_first.station_first = true;
    const SpectrumSeries usual(built(two_stations(), "usual.nc").string(), {}, built_module());
    const SpectrumSeries swapped(built(station_first, "swapped.nc").string(), {}, built_module());
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(legacy_step_text(usual.scan_step(t, both, 300.0f)),
                  legacy_step_text(swapped.scan_step(t, both, 300.0f)))
            << "time " << t;
    }
}

// One way of storing the energy variable, together with the energy and the fill count that reading
// it must give.
struct Stored {
    const char* what;
    std::string type;
    std::vector<std::string> attributes;
    std::string units;
    std::string value;  // the stored value of the one bin
    float energy;       // what it stands for
    std::int64_t fills;
};

TEST(NetcdfSeries, StoredEnergiesAreDecoded) {
    SKIP_WITHOUT_NCGEN();
    // Without a scale factor a short holds a logarithm: 2000 reads as 10 to the 0.8 less 1e-12, an
    // exponent of 2000 * 0.0004. At -30000 the exponent is -12, so the subtraction leaves exactly
    // zero energy. With the attributes given, a short is linear instead: 100 * 0.01 + 0.5 = 1.5.
    // Energy per degree is multiplied by 180 / pi to become energy per radian.
    const Stored cases[] = {
        {"log-packed short", "short", {}, "m2 s rad-1", "2000", float(std::pow(10.0, 0.8) - 1e-12), 0},
        {"log-packed short, the smallest", "short", {}, "m2 s rad-1", "-30000", 0.0f, 0},
        {"short with scale and offset",
         "short",
         {"efth:scale_factor = 0.01", "efth:add_offset = 0.5"},
         "m2 s rad-1",
         "100",
         1.5f,
         0},
        {"short fill value", "short", {"efth:_FillValue = -1s"}, "m2 s rad-1", "-1", 0.0f, 1},
        {"short default fill", "short", {}, "m2 s rad-1", "_", 0.0f, 1},
        {"float default fill", "float", {}, "m2 s rad-1", "_", 0.0f, 1},
        {"float missing value", "float", {"efth:missing_value = -999.f"}, "m2 s rad-1", "-999", 0.0f, 1},
        {"double per degree", "double", {}, "m2 s deg-1", "1", float(180.0 / std::numbers::pi), 0},
    };
    for (const Stored& c : cases) {
        PointSpectraCdl file;
        file.directions = ten_degree_directions();
        file.frequencies = {"0.1"};
        file.efth_type = c.type;
        file.efth_attributes = c.attributes;
        file.efth_units = c.units;
        const std::string value = c.value;
        // The other bins store 0, which does not decode to zero energy in every case: with the
        // offset it is 0.5, and as a logarithm nearly 1. Column 18 is centred on 210, the
        // direction of the chosen bin, so its value comes from that bin alone.
        file.efth = [value](int, int, int, int d) { return d == bin_going_to(30) ? value : std::string("0"); };
        const std::string cdl = testing::cdl_text(file);
        // The case's index is found from its address, which works only because c is a reference
        // into the array; a copy would have an unrelated address.
        const fs::path path = scratch("stored") / (std::to_string(&c - cases) + ".nc");
        testing::build_netcdf(cdl, path, "nc3");
        const SpectrumSeries series(path.string(), {}, built_module());
        const StepScan step = series.scan_step(0, std::vector<int>{1}, 300.0f);
        EXPECT_FLOAT_EQ(step.scan.stations[0].overlay.value(1, 18), c.energy) << c.what;
        EXPECT_EQ(step.fills[0], c.fills) << c.what;
    }
}

// The dump, read by the text files' own reader, gives the very floats of the scan.
TEST(NetcdfSeries, TheDumpReadsBackAsTheSameRecords) {
    SKIP_WITHOUT_NCGEN();
    PointSpectraCdl file = two_stations();
    // These values have more digits than a seven-column field holds. The scan must therefore
    // already give the rounded numbers, for instance 20.123 for a depth of 20.123456, or the
    // records read back from the text would not be equal to it.
    file.winds = {"7.4", "0.3", "12.345678", "_"};
    file.depths = {"20.123456", "1234.56789"};
    file.efth = [](int t, int s, int f, int d) {
        return std::to_string(std::pow(10.0, -3.0 + std::sin(1.3 * t + 2.1 * s + 0.7 * f + 0.37 * d)) / 3.0);
    };
    const SpectrumSeries series(built(file, "varied.nc").string(), {}, built_module());
    for (std::size_t t = 0; t < 2; ++t) {
        const StepScan step = series.scan_step(t, both, 217.5f);
        const fs::path text_path = scratch("varied") / ("step" + std::to_string(t) + ".spc");
        // The stream is a temporary, closed at the end of this statement, so the text is complete
        // on disk before the scanner opens it.
        std::ofstream(text_path) << legacy_step_text(step);
        input::FileScanner scanner;
        const input::GridPoint requests[] = {{1, 1}, {2, 1}};
        const input::FileScan read = scanner.scan(text_path.string(), requests);
        ASSERT_EQ(read.outcome, input::FileOutcome::scanned) << read.failure;
        EXPECT_EQ(read.header.nf, step.scan.header.nf);
        EXPECT_EQ(read.header.nd, step.scan.header.nd);
        EXPECT_EQ(read.header.reference_angle, step.scan.header.reference_angle);
        // The reader may return more frequencies than the file's three, so only the first three
        // are compared. The assertion keeps the indexing below within the vector.
        ASSERT_GE(read.header.frequencies.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(read.header.frequencies[std::size_t(i)], step.scan.header.frequencies[std::size_t(i)]);
        for (std::size_t k = 0; k < 2; ++k) {
            const input::StationScan& expected = step.scan.stations[k];
            const input::StationScan& got = read.stations[k];
            ASSERT_EQ(got.outcome, input::StationOutcome::found) << got.failure;
            // The bytes are compared, so there is no tolerance: a last-bit difference, or a zero
            // of the other sign, counts as a failure.
            EXPECT_EQ(std::memcmp(got.overlay.values.data(), expected.overlay.values.data(),
                                  expected.overlay.values.size() * sizeof(float)),
                      0)
                << "time " << t << " station " << k + 1;
            EXPECT_EQ(got.record.stamp, expected.record.stamp);
            EXPECT_EQ(got.record.ni, expected.record.ni);
            EXPECT_EQ(got.record.nj, expected.record.nj);
            EXPECT_EQ(got.record.aux_value, expected.record.aux_value);
            EXPECT_EQ(got.record.wind_speed, expected.record.wind_speed);
            EXPECT_EQ(got.record.series_wind, expected.record.series_wind);
            EXPECT_EQ(got.record.wind_direction, expected.record.wind_direction);
        }
    }
}

TEST(NetcdfSeries, RefusesWhatIsNoPointSpectrumOfWholeHours) {
    SKIP_WITHOUT_NCGEN();
    struct Refused {
        std::string from;
        std::string to;
        std::string message;
    };
    // Each case is an edit of the valid two-station text and a part of the message it must cause.
    // A time of 2922.26 is 6.24 hours into the day, about 06:14, so it is not a whole hour;
    // 2921.75 is 18:00 on 1997-12-31, earlier than the time before it.
    const Refused cases[] = {
        // Each a file that is not what a point-spectrum file must be (malformed_value).
        {"days since 1990-01-01 00:00:00", "months since 1990-01-01", "name no unit"},
        {"time = 2922, 2922.25", "time = 2922, 2922.26", "a time with minutes"},
        {"time = 2922, 2922.25", "time = 2922, 2921.75", "does not follow 1998-01-01 00:00"},
        {"efth", "energy", "no variable \"efth\""},
        {"direction", "bearing", "no direction dimension"},
    };
    for (const Refused& c : cases) {
        std::string cdl = testing::cdl_text(two_stations());
        // Without this check, an edit whose text is no longer in the generated CDL would leave a
        // valid file, and the test would report a missing refusal instead of the real cause.
        ASSERT_NE(cdl.find(c.from), std::string::npos) << c.from;
        // Replaces every occurrence, so that a renamed variable or dimension is also renamed in
        // its attributes and data and ncgen still accepts the text. The search resumes after the
        // inserted text, which is not searched again.
        for (std::size_t at = cdl.find(c.from); at != std::string::npos; at = cdl.find(c.from, at + c.to.size())) {
            cdl.replace(at, c.from.size(), c.to);
        }
        const fs::path path = scratch("refused") / (std::to_string(&c - cases) + ".nc");
        testing::build_netcdf(cdl, path, "nc3");
        try {
            // Opening alone must refuse the file, as no step is read here. The failure has to name
            // the path both in its message and in its file field.
            const SpectrumSeries series(path.string(), {}, built_module());
            ADD_FAILURE() << "no refusal for " << c.to;
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos) << failure.what();
            EXPECT_NE(std::string(failure.what()).find(path.string()), std::string::npos) << failure.what();
            EXPECT_EQ(failure.kind(), core::FailureKind::malformed_value) << failure.what();
            EXPECT_EQ(failure.failure().file, path.string());
        }
    }
    try {
        const SpectrumSeries absent((scratch("refused") / "absent.nc").string(), {}, built_module());
        ADD_FAILURE() << "an absent file opened";
    } catch (const Failure& failure) {
        // A file that does not exist has a kind of its own, apart from the malformed_value of a
        // file that opens but holds the wrong things.
        EXPECT_EQ(failure.kind(), core::FailureKind::cannot_open) << failure.what();
    }
    std::ofstream(scratch("refused") / "text.spc") << "24 35\n";
    // Asking about a text file or an absent one gives false and does not throw, so the question
    // can be put before the kind of file is known.
    EXPECT_FALSE(is_netcdf_file((scratch("refused") / "text.spc").string()));
    EXPECT_FALSE(is_netcdf_file((scratch("refused") / "absent.nc").string()));
}

// Spectra written by other tools: directions the waves come from, ascending, energy per
// degree, the dimensions and their variables named freq, dir and site, no depth or wind.
TEST(NetcdfSeries, DirectionsFromAndEnergyPerDegreeReadAsTheModelsOwn) {
    SKIP_WITHOUT_NCGEN();
    // Both lists grow in the same loop, which keeps each energy beside its direction. The single 1
    // belongs to 210, the shore normal at A = 300, so this file must land on columns 17 to 19 just
    // as the model's descending directions do.
    std::string directions;
    std::string energies;
    for (int d = 0; d < 360; d += 10) {
        directions += (d > 0 ? ", " : "") + std::to_string(d);
        energies += std::string(d > 0 ? ", " : "") + (d == 210 ? "1" : "0");
    }
    const std::string cdl =
        "netcdf spectra {\n"
        "dimensions:\n  time = 1 ;\n  site = 1 ;\n  freq = 1 ;\n  dir = 36 ;\n"
        "variables:\n"
        "  double time(time) ;\n    time:units = \"hours since 1998-01-01 00:00:00\" ;\n"
        "  float freq(freq) ;\n  float dir(dir) ;\n"
        "    dir:standard_name = \"sea_surface_wave_from_direction\" ;\n    dir:units = \"degree\" ;\n"
        "  float lon(site) ;\n  float lat(site) ;\n"
        "  double efth(time, site, freq, dir) ;\n    efth:units = \"m2 s degree-1\" ;\n"
        "data:\n  time = 6 ;\n  freq = 0.1 ;\n  dir = " +
        directions +
        " ;\n"
        "  lon = 3.5 ;\n  lat = 52 ;\n  efth = " +
        energies + " ;\n}\n";
    const fs::path path = scratch("from") / "from.nc";
    testing::build_netcdf(cdl, path, "nc4");
    const SpectrumSeries series(path.string(), {}, built_module());
    EXPECT_EQ(series.times()[0].stamp, 98010106);
    EXPECT_EQ(series.stations()[0].longitude, 3.5);
    EXPECT_EQ(series.stations()[0].latitude, 52.0);
    const StepScan step = series.scan_step(0, std::vector<int>{1}, 300.0f);
    const float per_radian = float(180.0 / std::numbers::pi);
    const input::StationScan& station = step.scan.stations[0];
    for (int j = 1; j <= 35; ++j) {
        const float expected = j == 18 ? per_radian : j == 17 || j == 19 ? per_radian / 2 : 0.0f;
        EXPECT_FLOAT_EQ(station.overlay.value(1, j), expected) << "column " << j;
    }
    EXPECT_NEAR(step.kept_share[0], 1.0, 1e-12);
    // A file without depth or wind still gives a full record: the depth is 0 and the series wind
    // carries the 999 used for a missing value.
    EXPECT_EQ(station.record.aux_value, 0.0f);
    EXPECT_EQ(station.record.series_wind, 999.0f);
}

// The second file has the same frequencies in the other format and must be accepted; the third
// differs only in its last one, 0.16 instead of 0.15, and must be refused.
TEST(NetcdfSeries, LaterFilesKeepTheFirstFilesFrequencies) {
    SKIP_WITHOUT_NCGEN();
    PointSpectraCdl other = two_stations();
    other.frequencies = {"0.05", "0.1", "0.16"};
    const SpectrumSeries first(built(two_stations(), "first.nc").string(), {}, built_module());
    const SpectrumSeries same(built(two_stations(), "same.nc", "nc4").string(), {}, built_module());
    const SpectrumSeries later(built(other, "later.nc").string(), {}, built_module());
    EXPECT_NO_THROW(require_same_frequencies(first, same));
    try {
        require_same_frequencies(first, later);
        ADD_FAILURE() << "other frequencies taken";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), core::FailureKind::refused_value) << failure.what();
    }
}

TEST(NetcdfStations, BySiteAndNearPosition) {
    // The list holds the awkward cases: a station whose name is a number, two stations with one
    // name, one close to the date line, and one with neither name nor position.
    const std::vector<Station> stations = {
        {1, "north", -81.5, 30.25, 20.5f}, {2, "2", 179.9, 0.0, 10.0f}, {3, "pier", -80.25, 29.0, 12.0f},
        {4, "pier", 0.0, 0.0, 1.0f},       {5, "", NAN, NAN, 0.0f},
    };
    struct Site {
        const char* site;
        int index;  // 0: refused
    };
    // A site is matched by name with surrounding blanks ignored, or else by station number: no
    // station is called "1" or "5", so these are read as numbers. Refused are 0 and 6, which lie
    // outside 1 to 5, "pier", which fits two stations, "east", which fits none, and "3x", which is
    // not wholly a number.
    for (const Site& c : {Site{"north", 1}, Site{"  north ", 1}, Site{"2", 2}, Site{"1", 1}, Site{"5", 5}, Site{"6", 0},
                          Site{"0", 0}, Site{"pier", 0}, Site{"east", 0}, Site{"3x", 0}}) {
        if (c.index == 0) {
            try {
                station_by_site(stations, c.site, "f.nc");
                ADD_FAILURE() << "no refusal of " << c.site;
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.kind(), core::FailureKind::refused_value) << failure.what();
            }
        } else {
            EXPECT_EQ(station_by_site(stations, c.site, "f.nc"), c.index) << c.site;
        }
    }
    // A quarter of a degree of latitude and a tenth of longitude at 30 N: 11.1 km.
    const NearestStation near_north = station_near(stations, -81.4, 30.2, "f.nc");
    EXPECT_EQ(near_north.index, 1);
    // The 0.05 degrees of latitude are 5.56 km and the 0.1 degrees of longitude at about 30 N are
    // 9.61 km, which combine to 11.10 km.
    EXPECT_NEAR(near_north.distance_km, 11.10, 0.01);
    // Across the date line, 0.2 degrees at the equator.
    const NearestStation across = station_near(stations, -179.9, 0.0, "f.nc");
    // Plain subtraction of the longitudes would give 359.8 degrees and pick another station; the
    // distance has to follow the short way round.
    EXPECT_EQ(across.index, 2);
    EXPECT_NEAR(across.distance_km, 22.24, 0.01);
    // The only station here has NaN for its position, so there is nothing to be near to, and the
    // call must throw instead of returning it.
    EXPECT_THROW(station_near(std::vector<Station>{stations[4]}, 0.0, 0.0, "f.nc"), Failure);
}

// In these cases the text has at most six characters, and the decimals give way as the whole part
// grows: 7.4000, 20.123, 1234.6, 99999. A value of 123456 or NaN becomes 0.0000.
TEST(NetcdfStations, RecordHeaderValuesAreWhatSevenColumnsHold) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c :
         {Case{7.4f, "7.4000"}, Case{20.123456f, "20.123"}, Case{1234.56789f, "1234.6"}, Case{-0.5f, "-0.500"},
          Case{99999.4f, "99999"}, Case{123456.0f, "0.0000"}, Case{NAN, "0.0000"}}) {
        EXPECT_EQ(seven_column_text(c.value), c.text) << c.value;
        // The rounded value must be exactly the float that reading the text gives, which is what
        // lets a dump and a scan agree to the bit.
        EXPECT_EQ(seven_column_value(c.value), std::strtof(c.text, nullptr));
    }
    EXPECT_EQ(columns_azimuth(300.0f), 300.0f);
    EXPECT_EQ(columns_azimuth(-60.0f), 300.0f);
    // The expected value follows the azimuth through the header: 90 is added, the sum is rounded
    // to float, and 90 is taken off again. The columns thus use the azimuth that a reader of the
    // header would recover, which can differ from 123.4 in the last bits. The case of -60 shows
    // the result is also wrapped, to 300.
    EXPECT_EQ(columns_azimuth(123.4f), float(double(float(double(123.4f) + 90.0)) - 90.0));
}

}  // namespace
}  // namespace stationspec::netcdf

namespace stationspec::netcdf {
namespace {

// Six times of thirty stations with energy everywhere, fills and missing winds here and
// there, so that every value a read places shows where it went.
PointSpectraCdl thirty_stations(bool station_first) {
    PointSpectraCdl file;
    file.station_first = station_first;
    file.times = {"2922", "2922.25", "2922.5", "2922.75", "2923", "2923.25"};
    file.frequencies = {"0.05", "0.1", "0.15"};
    file.directions = testing::ten_degree_directions();
    // The position and depth lists are emptied first because the loop appends; anything already in
    // them would shift every station.
    file.longitudes.clear();
    file.latitudes.clear();
    file.depths.clear();
    for (int s = 0; s < 30; ++s) {
        file.longitudes.push_back(std::to_string(-81.0 + 0.1 * s));
        file.latitudes.push_back(std::to_string(30.0 + 0.05 * s));
        file.depths.push_back(std::to_string(10 + s));
    }
    for (int t = 0; t < 6; ++t) {
        for (int s = 0; s < 30; ++s) {
            // At the first time this leaves stations 1, 8, 15, 22 and 29 without wind, and the
            // pattern moves by one station with each time, so a wind put at the wrong time shows.
            const bool calm = (t + s) % 7 == 0;
            file.winds.push_back(calm ? "_" : std::to_string(3 + (t * 5 + s) % 9));
            file.wind_directions.push_back(calm ? "_" : std::to_string((t * 37 + s * 11) % 360));
        }
    }
    file.efth = [](int t, int s, int f, int d) -> std::string {
        // Fills are spread by a remainder over all four indices, so they fall in different bins
        // for different stations and times. The other energies run from 0.001 to 0.029, never
        // zero, and differ between neighbours along each dimension, so a misplaced value changes
        // the result.
        if ((t * 31 + s * 7 + f * 3 + d) % 53 == 0) return "_";
        return std::to_string(0.001 * (1 + (t * 13 + s * 5 + f * 7 + d * 3) % 29));
    };
    return file;
}

// What a step gives, whole: the text file it dumps as, and its shares and fills.
std::string everything_of(const StepScan& step) {
    // Shares are printed with six decimals, while the fill counts are compared exactly.
    std::string text = legacy_step_text(step);
    for (double share : step.kept_share) text += " " + std::to_string(share);
    for (std::int64_t fills : step.fills) text += " " + std::to_string(fills);
    return text;
}

// The steps read many times and stations at once are those read one time at a time, for
// either order of the dimensions, both formats, chunks of several times, and stations
// together, scattered (read one by one) or out of order.
TEST(NetcdfSeries, StepsReadInBlocksAreThoseReadOneByOne) {
    SKIP_WITHOUT_NCGEN();
    struct Case {
        bool station_first;
        const char* kind;
        std::vector<std::string> attributes;
        // The number of times the series must report per read: the first chunk size where time
        // leads and chunks are set, and 1 in the other cases.
        std::size_t stored_together;
    };
    const std::vector<Case> cases = {
        {false, "nc3", {}, 1},
        {true, "nc3", {}, 1},
        {false, "nc4", {"efth:_ChunkSizes = 4, 30, 3, 36"}, 4},
        {true, "nc4", {}, 1},
    };
    // The sets are in turn: no station, one, four neighbours out of order, the two ends of the
    // file, a mixture of neighbours and single ones out of order, and the whole list. Results must
    // follow the order of the request in each.
    const std::vector<std::vector<int>> station_sets = {{}, {7}, {3, 5, 4, 6}, {1, 30}, {30, 29, 1, 2, 15}, [] {
                                                            std::vector<int> all(30);
                                                            for (int s = 0; s < 30; ++s) all[std::size_t(s)] = s + 1;
                                                            return all;
                                                        }()};
    for (const Case& c : cases) {
        PointSpectraCdl cdl = thirty_stations(c.station_first);
        cdl.efth_attributes = c.attributes;
        const std::string name = std::string(c.station_first ? "station_first." : "time_first.") + c.kind;
        const SpectrumSeries series(built(cdl, name, c.kind).string(), {}, built_module());
        EXPECT_EQ(series.times_per_read(), c.stored_together) << name;
        for (const std::vector<int>& stations : station_sets) {
            std::vector<std::string> one_by_one;
            for (std::size_t t = 0; t < 6; ++t)
                one_by_one.push_back(everything_of(series.scan_step(t, stations, 300.0f)));
            // With chunks of four times, the first block covers one whole chunk and part of the
            // next, the second starts inside a chunk and crosses its edge at time 4, and the third
            // is the file's last time alone.
            for (const auto& [first, count] : {std::pair<std::size_t, std::size_t>{0, 6}, {2, 3}, {5, 1}}) {
                const std::vector<StepScan> block = series.scan_steps(first, count, stations, 300.0f);
                ASSERT_EQ(block.size(), count);
                for (std::size_t k = 0; k < count; ++k) {
                    EXPECT_EQ(everything_of(block[k]), one_by_one[first + k])
                        << name << ", " << stations.size() << " stations, time " << first + k << " of a block from "
                        << first;
                }
            }
        }
    }
}

}  // namespace
}  // namespace stationspec::netcdf

namespace stationspec::netcdf {
namespace {

// A read takes whole runs of the times a file stores together, as many as the budget
// holds (at least one), and stops at the file's end; a read that starts inside a run ends
// where that run does, so that the next starts on a chunk's edge.
TEST(NetcdfBlocks, ABlockTakesWholeChunksWithinTheBudget) {
    struct Case {
        std::size_t first, times, stored_together, bytes_per_time, budget, expected;
    };
    // The budget of 8 << 20 is 8388608 bytes. At 432000 bytes a time it holds 19 times, but only
    // one chunk of ten, since two need 8640000. Starting at 6 with chunks of four and room for ten
    // times, two chunks' worth would end at 14; the read is cut back to the edge at 12, which
    // leaves 6. A size of 0 bytes must not be divided by.
    for (const Case& c : std::vector<Case>{
             {0, 2000, 1, 432000, 8 << 20, 19},   // 50 stations of 30 by 36 doubles
             {0, 2000, 10, 432000, 8 << 20, 10},  // one chunk of ten is all that fits
             {0, 2000, 4, 100, 1000, 8},          // two chunks
             {6, 2000, 4, 100, 1000, 6},          // to the end of the second chunk after
             {1995, 2000, 1, 100, 8 << 20, 5},    // the file's end
             {0, 3, 1, 0, 8 << 20, 3},            // no stations: all the times
             {0, 50, 1, 100000000, 8 << 20, 1},   // one time larger than the budget
             {2000, 2000, 1, 100, 8 << 20, 0},    // past the end
         }) {
        EXPECT_EQ(times_per_block(c.first, c.times, c.stored_together, c.bytes_per_time, c.budget), c.expected)
            << c.first << " of " << c.times << ", chunks of " << c.stored_together;
    }
}

}  // namespace
}  // namespace stationspec::netcdf

namespace stationspec::netcdf {
namespace {

// Eight times of one station whose read fails wherever it takes time 3.
class FaultAtTimeThree final : public PointSpectra {
public:
    FaultAtTimeThree() {
        layout_.path = "fault.nc";
        layout_.stations = {Station{1, "only", 0.0, 0.0, 10.0f}};
        layout_.frequencies = {0.1f};
        for (int d = 0; d < 36; ++d) layout_.directions_from.push_back(5.0 + 10.0 * d);
        for (int t = 0; t < 8; ++t) layout_.times.push_back({98010100 + t, CalendarHour{1998, 1, 1, t}});
    }
    const SpectraLayout& layout() const override { return layout_; }
    std::optional<core::Failure> read(std::size_t first_time, std::size_t time_count, std::span<const int> stations,
                                      SpectraBlock& block) override {
        // True when time 3 lies in the half-open range from first_time to first_time + time_count:
        // a read of times 0 to 2 passes, and one of 0 to 3 fails. The failure is returned, not
        // thrown, and the block is left untouched.
        if (first_time <= 3 && first_time + time_count > 3)
            return core::Failure{core::FailureKind::read_error, layout_.path, 0, "time 3 does not read"};
        block.first_time = first_time;
        block.time_count = time_count;
        block.station_count = stations.size();
        block.frequency_count = 1;
        block.direction_count = 36;
        // There is one energy for each time, station and direction, as there is one frequency. The
        // assign calls replace the old contents, so a block that is used again keeps nothing from
        // an earlier read.
        block.energy.assign(time_count * stations.size() * 36, 1.0);
        block.depth.assign(time_count * stations.size(), 10.0);
        block.wind_speed.assign(time_count * stations.size(), 5.0);
        block.wind_direction.assign(time_count * stations.size(), 90.0);
        return std::nullopt;
    }

private:
    SpectraLayout layout_;
};

// A fault in a later time of a block is met at that time: the times before it are read one
// by one, as a read of one time a step reads them, and the times after it in blocks again.
TEST(NetcdfBlocks, AFaultInABlockIsMetAtItsOwnTime) {
    const SpectrumSeries series(std::make_unique<FaultAtTimeThree>());
    const std::vector<int> one = {1};
    for (std::size_t t = 0; t < 3; ++t) {
        // From times 0, 1 and 2 a read to the end of the file would include time 3 and fail, so
        // read_ahead has to fall back to the single time asked for, which does read.
        const SpectraBlock block = series.read_ahead(t, one);
        EXPECT_EQ(block.first_time, t);
        EXPECT_EQ(block.time_count, 1u);
    }
    try {
        series.read_ahead(3, one);
        ADD_FAILURE() << "time 3 read";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), core::FailureKind::read_error);
        EXPECT_STREQ(failure.what(), "time 3 does not read");
    }
    // The failure at time 3 must not leave the series unusable or reading singly: the remaining
    // times, 4 to 7, come back in one block.
    const SpectraBlock after = series.read_ahead(4, one);
    EXPECT_EQ(after.first_time, 4u);
    EXPECT_EQ(after.time_count, 4u);
}

}  // namespace
}  // namespace stationspec::netcdf

namespace stationspec::netcdf {
namespace {

// The module is looked for in the installation's library folder and beside the program,
// both from the program's own path and nowhere else; without that path, nowhere.
// -V names the module's layouts without loading it: the names it gives are the registry's.
TEST(NetcdfModule, ItsReadersAreTheLayoutsTheProgramNames) {
    if (module_path == nullptr) GTEST_SKIP() << "this build reads no NetCDF files";
    const std::vector<std::string> names = built_module()->module().reader_names();
    // Vector equality checks the order as well as the names, so the program's list must follow the
    // order in which the module registers its readers.
    EXPECT_EQ(names,
              std::vector<std::string>(std::begin(netcdf::module_reader_names), std::end(netcdf::module_reader_names)));
}

TEST(NetcdfModuleSearch, OnlyWhereTheProgramIs) {
    const std::vector<std::string> candidates = module_candidates("/opt/tool/bin/stationspec");
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_TRUE(candidates[0].starts_with("/opt/tool/")) << candidates[0];
    EXPECT_TRUE(candidates[0].ends_with("/stationspec/stationspec-netcdf.so")) << candidates[0];
    // The library folder is reached from the program's folder by going up a level, and the path
    // must come out already resolved, without a ".." left in it.
    EXPECT_EQ(candidates[0].find("/../"), std::string::npos) << candidates[0];
    EXPECT_EQ(candidates[1], "/opt/tool/bin/stationspec-netcdf.so");
    // A bare program name has no folder to start from, so there are no candidates at all, not a
    // search of the current folder.
    EXPECT_TRUE(module_candidates("stationspec").empty());
    EXPECT_EQ(find_module(candidates), "");

    // The two lists reach different messages of the same kind: with no candidates the module
    // cannot be looked for, while with candidates that do not exist it is missing.
    for (const std::vector<std::string>& looked : {std::vector<std::string>{}, candidates}) {
        try {
            LoadedModule::load(looked);
            ADD_FAILURE() << "a module loaded from nowhere";
        } catch (const core::RunFailure& failure) {
            EXPECT_EQ(failure.kind(), core::FailureKind::cannot_open) << failure.what();
            EXPECT_NE(std::string(failure.what()).find(looked.empty() ? "cannot be looked for" : "is missing"),
                      std::string::npos)
                << failure.what();
        }
    }
}

}  // namespace
}  // namespace stationspec::netcdf
