#pragma once
// Small WAVEWATCH III point-spectrum files, written as CDL text and built with ncgen, in
// the classic format or as NetCDF-4 from the same text.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace stationspec::testing {

struct PointSpectraCdl {
    std::string time_units = "days since 1990-01-01 00:00:00";
    std::string time_type = "double";
    std::vector<std::string> times = {"2922"};  // 1998-01-01 00
    std::vector<std::string> frequencies = {"0.1"};
    // Directions the waves go to, in the model's usual descending order by default.
    std::vector<std::string> directions;
    std::vector<std::string> names;  // station_name; left out when empty
    std::vector<std::string> longitudes = {"-81.5"};
    std::vector<std::string> latitudes = {"30.25"};
    std::vector<std::string> depths = {"20.5"};
    // Per time and station, time first; "_" is the fill value. Left out when empty.
    std::vector<std::string> winds;
    std::vector<std::string> wind_directions;
    std::string efth_type = "float";
    std::string efth_units = "m2 s rad-1";
    std::vector<std::string> efth_attributes;  // as in "efth:_FillValue = -1.f"
    // The stored value of efth(t, s, f, d) (0-based); "0" unless given.
    std::function<std::string(int t, int s, int f, int d)> efth;
    bool station_first = false;  // dimensions (station, time, ...) in place of (time, station, ...)
};

// 36 directions 355, 345, ... 5.
std::vector<std::string> thirty_six_directions();
// 36 directions 350, 340, ... 0.
std::vector<std::string> ten_degree_directions();

// Whether this build reads NetCDF files at all.
#if STATIONSPEC_NETCDF
constexpr bool reads_netcdf = true;
#else
constexpr bool reads_netcdf = false;
#endif

std::string cdl_text(const PointSpectraCdl& file);

// One station "north" at two times (1998-01-01 00 and 06), ten-degree directions, one bin
// at 0.1 Hz whose energy gives Hs = 1 m, in the direction bin given (0-based), wind 7.4
// m/s from 197.
PointSpectraCdl one_bin_north(int bin);

// The same station at one time on a 2.5-degree grid, its one bin going to 32.5 degrees
// (coming from 212.5), which lies between two of the model's 10-degree columns.
PointSpectraCdl one_fine_bin_between_columns();

// Every from in text made to.
void replace_all(std::string& text, const std::string& from, const std::string& to);

// ncgen's kinds: "nc3" (classic) or "nc4".
bool has_ncgen();
void build_netcdf(const std::string& cdl, const std::filesystem::path& path, const std::string& kind);

}  // namespace stationspec::testing

// Skips a test where this build reads no NetCDF, or where ncgen cannot build its files.
#define SKIP_WITHOUT_NETCDF()                                                                          \
    do {                                                                                               \
        if (!stationspec::testing::reads_netcdf) GTEST_SKIP() << "this build reads no NetCDF files";   \
        if (!stationspec::testing::has_ncgen()) GTEST_SKIP() << "ncgen (netcdf-bin) is not installed"; \
    } while (false)

namespace stationspec::testing {

// ERA5's 2-D spectra as the data store delivers them: d2fd(valid_time, directionNumber,
// frequencyNumber, latitude, longitude), log10 of the energy per radian, NaN where
// missing; frequencies and directions by bin number (1-based).
struct Era5Cdl {
    std::vector<std::string> times = {"883612800"};  // seconds since 1970: 1998-01-01 00
    std::vector<double> latitudes = {52.0, 51.5};
    std::vector<double> longitudes = {-4.0, -3.5};
    int frequencies = 3;
    int directions = 24;
    // The stored d2fd of time t, latitude i, longitude j, frequency number k, direction
    // number d (all 0-based); "NaNf" where missing.
    std::function<std::string(int t, int i, int j, int k, int d)> d2fd;
};

std::string era5_cdl(const Era5Cdl& file);

// SWAN's NetCDF spectra: density(time, points, frequency, direction) in m2/Hz/rad,
// directions in radians coming from, longitude/latitude(points), depth(time, points),
// xwnd/ywnd(time, points).
struct SwanNetcdfCdl {
    std::vector<std::string> times = {"0"};  // hours since 1998-01-01
    std::vector<double> longitudes = {-81.5, -80.25};
    std::vector<double> latitudes = {30.25, 29.0};
    std::vector<double> frequencies = {0.05, 0.1, 0.15};
    std::vector<double> directions_degrees;     // written in radians; 0, 10, ... 350 by default
    std::vector<double> depths = {20.5, 12.0};  // every time alike
    std::vector<double> xwnd = {0.0, 1.0};      // every time alike
    std::vector<double> ywnd = {-10.0, 0.0};
    std::function<double(int t, int p, int f, int d)> density;
};

std::string swan_netcdf_cdl(const SwanNetcdfCdl& file);

}  // namespace stationspec::testing
