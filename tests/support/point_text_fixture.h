#pragma once
// Small point-spectra text files of the formats read besides NetCDF, written from a few
// parameters: WAVEWATCH III's text spectra and SWAN's spectral text file.
#include <functional>
#include <string>
#include <vector>

namespace stationspec::testing {

struct Ww3TextPoint {
    std::string name;
    double latitude = 0.0;
    double longitude = 0.0;
    double depth = 0.0;
    double wind_speed = 0.0;
    double wind_direction = 0.0;  // coming from, degrees
};

struct Ww3TextFile {
    std::vector<double> frequencies = {0.05, 0.1, 0.15};
    // Directions the waves go to, in degrees (written in radians): 0, 10, ... 350 by default.
    std::vector<double> directions_to;
    std::vector<std::string> dates = {"19980101 000000"};
    std::vector<Ww3TextPoint> points;
    // The energy (m2 s rad-1) of time t, point p, frequency f, direction d (0-based).
    std::function<double(int t, int p, int f, int d)> energy;
};

std::string ww3_text(const Ww3TextFile& file);

struct SwanTextFile {
    std::string locations_keyword = "LONLAT";  // or LOCATIONS
    std::vector<std::pair<double, double>> locations = {{-81.5, 30.25}};
    std::string frequency_keyword = "AFREQ";
    std::vector<double> frequencies = {0.05, 0.1, 0.15};
    std::string direction_keyword = "CDIR";  // or NDIR
    std::vector<double> directions;          // 0, 10, ... 350 by default
    std::string quantity = "VaDens";
    std::vector<std::string> dates = {"19980101.000000"};
    // Per time and location: "FACTOR", "ZERO" or "NODATA"; FACTOR by default.
    std::function<std::string(int t, int p)> block;
    std::function<double(int t, int p)> factor;
    // The whole number of time t, location p, frequency f, direction d.
    std::function<long(int t, int p, int f, int d)> count;
};

std::string swan_text(const SwanTextFile& file);

}  // namespace stationspec::testing
