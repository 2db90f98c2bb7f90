/*
 * Builds CDL descriptions of three spectrum file layouts from parameter structs, and hands such
 * text to ncgen to make the NetCDF file. Each text builder takes its dimension sizes from the
 * struct, declares the variables, then lists their values with the last declared dimension running
 * fastest, as CDL expects. Energies come from a callback with 0-based indices, or from a default
 * where none is set. Building the text and compiling it are separate steps, so a test can alter
 * the text with replace_all before build_netcdf writes it out.
 */
#include "support/netcdf_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace stationspec::testing {

std::vector<std::string> thirty_six_directions() {
    std::vector<std::string> directions;
    // The last value is 5, since the next step gives -5. These directions lie halfway between
    // those of ten_degree_directions.
    for (int d = 355; d > 0; d -= 10) directions.push_back(std::to_string(d));
    return directions;
}

std::vector<std::string> ten_degree_directions() {
    std::vector<std::string> directions;
    // Zero is included here, so bin b stands at 350 - 10 * b degrees: bin 0 is 350 and bin 35 is
    // 0.
    for (int d = 350; d >= 0; d -= 10) directions.push_back(std::to_string(d));
    return directions;
}

namespace {

// The separator goes before each value but the first, so an empty list gives an empty text and
// there is no trailing comma.
std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t k = 0; k < values.size(); ++k) text += (k > 0 ? ", " : "") + values[k];
    return text;
}

}  // namespace

std::string cdl_text(const PointSpectraCdl& file) {
    const std::vector<std::string> directions = file.directions.empty() ? thirty_six_directions() : file.directions;
    // The longitudes set the number of stations. Latitudes and depths are indexed by the same
    // station number without a check, so they need at least as many entries.
    const int nt = int(file.times.size());
    const int ns = int(file.longitudes.size());
    const int nf = int(file.frequencies.size());
    const int nd = int(directions.size());
    // The bracket stays open on purpose: the per-station variables close it at once, while efth
    // first adds its frequency and direction dimensions.
    const std::string by_station = file.station_first ? "(station, time" : "(time, station";
    std::string text = "netcdf spectra {\ndimensions:\n";
    text += "  time = " + std::to_string(nt) + " ;\n  station = " + std::to_string(ns) + " ;\n";
    text += "  string16 = 16 ;\n  frequency = " + std::to_string(nf) + " ;\n  direction = " + std::to_string(nd) +
            " ;\nvariables:\n";
    text += "  " + file.time_type + " time(time) ;\n    time:units = \"" + file.time_units + "\" ;\n";
    text += "  float frequency(frequency) ;\n    frequency:units = \"s-1\" ;\n";
    text += "  float direction(direction) ;\n    direction:units = \"degree\" ;\n";
    text += "    direction:standard_name = \"sea_surface_wave_to_direction\" ;\n";
    // The test for an empty list is repeated in the data section. The two must agree, because
    // ncgen rejects data for a variable that was not declared.
    if (!file.names.empty()) text += "  char station_name(station, string16) ;\n";
    for (const char* name : {"longitude", "latitude", "dpt"})
        text += "  float " + std::string(name) + by_station + ") ;\n";
    // The speeds alone decide whether both wind variables appear, so wind_directions must be
    // filled whenever winds is.
    if (!file.winds.empty()) text += "  float wnd" + by_station + ") ;\n  float wnddir" + by_station + ") ;\n";
    text += "  " + file.efth_type + " efth" + by_station + ", frequency, direction) ;\n";
    text += "    efth:units = \"" + file.efth_units + "\" ;\n";
    for (const std::string& attribute : file.efth_attributes) text += "    " + attribute + " ;\n";

    text += "data:\n  time = " + joined(file.times) + " ;\n  frequency = " + joined(file.frequencies) +
            " ;\n  direction = " + joined(directions) + " ;\n";
    if (!file.names.empty()) {
        std::vector<std::string> quoted;
        // The quotes make each name a CDL string constant, which fills one row of station_name;
        // ncgen pads a name shorter than the 16 characters of string16.
        for (const std::string& name : file.names) quoted.push_back("\"" + name + "\"");
        text += "  station_name = " + joined(quoted) + " ;\n";
    }
    // A per-station value at every time, in the dimensions' order.
    const auto per_time_and_station = [&](const std::function<std::string(int, int)>& value) {
        std::vector<std::string> values;
        // The loops must nest as by_station declares the dimensions, or values would land on the
        // wrong station. For two times and two stations, station first gives (t0,s0), (t1,s0),
        // (t0,s1), (t1,s1). The callback takes time first in both cases.
        if (file.station_first) {
            for (int s = 0; s < ns; ++s)
                for (int t = 0; t < nt; ++t) values.push_back(value(t, s));
        } else {
            for (int t = 0; t < nt; ++t)
                for (int s = 0; s < ns; ++s) values.push_back(value(t, s));
        }
        return joined(values);
    };
    // A position does not depend on time, so it is repeated: one station at -81.5 with two times
    // is written as "-81.5, -81.5".
    text +=
        "  longitude = " + per_time_and_station([&](int, int s) { return file.longitudes[std::size_t(s)]; }) + " ;\n";
    text += "  latitude = " + per_time_and_station([&](int, int s) { return file.latitudes[std::size_t(s)]; }) + " ;\n";
    text += "  dpt = " + per_time_and_station([&](int, int s) { return file.depths[std::size_t(s)]; }) + " ;\n";
    if (!file.winds.empty()) {
        // The input list is time first even when the file is station first. With three stations,
        // time 1 and station 2 read entry 1 * 3 + 2 = 5, so the list needs nt * ns entries.
        text += "  wnd = " + per_time_and_station([&](int t, int s) { return file.winds[std::size_t(t * ns + s)]; }) +
                " ;\n";
        text += "  wnddir = " +
                per_time_and_station([&](int t, int s) { return file.wind_directions[std::size_t(t * ns + s)]; }) +
                " ;\n";
    }
    std::vector<std::string> energies;
    // Appends the nf * nd values of one spectrum, direction fastest. The loops below call it in
    // the order of efth's two leading dimensions.
    const auto spectrum = [&](int t, int s) {
        for (int f = 0; f < nf; ++f)
            for (int d = 0; d < nd; ++d) energies.push_back(file.efth ? file.efth(t, s, f, d) : "0");
    };
    if (file.station_first) {
        for (int s = 0; s < ns; ++s)
            for (int t = 0; t < nt; ++t) spectrum(t, s);
    } else {
        for (int t = 0; t < nt; ++t)
            for (int s = 0; s < ns; ++s) spectrum(t, s);
    }
    text += "  efth = " + joined(energies) + " ;\n}\n";
    return text;
}

// The shell's lookup returns zero when ncgen is on the path; its output is discarded to keep the
// test log clear.
bool has_ncgen() { return std::system("command -v ncgen >/dev/null 2>&1") == 0; }

void build_netcdf(const std::string& cdl, const std::filesystem::path& path, const std::string& kind) {
    // The text is kept beside the result with the suffix added to the full name, so a.nc comes
    // from a.nc.cdl, and it is not removed here.
    const std::filesystem::path text_path = path.string() + ".cdl";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ncgen opens it.
    std::ofstream(text_path) << cdl;
    const std::string command = "ncgen -k " + kind + " -o '" + path.string() + "' '" + text_path.string() + "'";
    // The exception carries the whole command, so a failed build can be repeated by hand.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ncgen failed: " + command);
}

}  // namespace stationspec::testing

namespace stationspec::testing {

namespace {

std::string number_list(const std::vector<double>& values) {
    std::string text;
    char digits[64];
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Ten significant digits without trailing zeros: 52.0 becomes 52, and ten degrees in
        // radians becomes 0.1745329252.
        std::snprintf(digits, sizeof digits, "%.10g", values[k]);
        text += (k > 0 ? ", " : "") + std::string(digits);
    }
    return text;
}

}  // namespace

std::string era5_cdl(const Era5Cdl& file) {
    const int nt = int(file.times.size());
    const int nlat = int(file.latitudes.size());
    const int nlon = int(file.longitudes.size());
    std::string text = "netcdf era5 {\ndimensions:\n";
    text += "  valid_time = " + std::to_string(nt) + " ;\n  directionNumber = " + std::to_string(file.directions) +
            " ;\n  frequencyNumber = " + std::to_string(file.frequencies) + " ;\n  latitude = " + std::to_string(nlat) +
            " ;\n  longitude = " + std::to_string(nlon) + " ;\nvariables:\n";
    text +=
        "  int valid_time(valid_time) ;\n    valid_time:units = \"seconds since 1970-01-01\" ;\n"
        "    valid_time:calendar = \"proleptic_gregorian\" ;\n";
    text += "  int directionNumber(directionNumber) ;\n  int frequencyNumber(frequencyNumber) ;\n";
    text += "  double latitude(latitude) ;\n  double longitude(longitude) ;\n";
    text +=
        "  float d2fd(valid_time, directionNumber, frequencyNumber, latitude, longitude) ;\n"
        "    d2fd:_FillValue = NaNf ;\n    d2fd:units = \"m**2 s radian**-1\" ;\n";
    std::vector<double> directions;
    // The coordinates are bin numbers from 1, not degrees or hertz, whereas the d2fd callback
    // counts from 0.
    for (int d = 1; d <= file.directions; ++d) directions.push_back(d);
    std::vector<double> frequencies;
    for (int k = 1; k <= file.frequencies; ++k) frequencies.push_back(k);
    text += "data:\n  valid_time = " + joined(file.times) + " ;\n  directionNumber = " + number_list(directions) +
            " ;\n  frequencyNumber = " + number_list(frequencies) + " ;\n  latitude = " + number_list(file.latitudes) +
            " ;\n  longitude = " + number_list(file.longitudes) + " ;\n";
    std::vector<std::string> values;
    // The nesting follows the declared dimensions, with direction outside frequency, although the
    // callback takes them in another order. With the default grid, direction 1 starts at value 3 *
    // 2 * 2 = 12 of a time. Without a callback each value is NaNf, the declared fill value.
    for (int t = 0; t < nt; ++t)
        for (int d = 0; d < file.directions; ++d)
            for (int k = 0; k < file.frequencies; ++k)
                for (int i = 0; i < nlat; ++i)
                    for (int j = 0; j < nlon; ++j) values.push_back(file.d2fd ? file.d2fd(t, i, j, k, d) : "NaNf");
    text += "  d2fd = " + joined(values) + " ;\n}\n";
    return text;
}

std::string swan_netcdf_cdl(const SwanNetcdfCdl& file) {
    std::vector<double> directions = file.directions_degrees;
    if (directions.empty()) {
        for (int d = 0; d < 360; d += 10) directions.push_back(d);
    }
    std::vector<double> radians;
    // Callers give degrees, but the variable is declared in radians: 90 is written as 1.570796327.
    for (double d : directions) radians.push_back(d * 3.14159265358979323846 / 180.0);
    const int nt = int(file.times.size());
    const int np = int(file.longitudes.size());
    const int nf = int(file.frequencies.size());
    const int nd = int(directions.size());
    std::string text = "netcdf swan {\ndimensions:\n";
    text += "  time = " + std::to_string(nt) + " ;\n  points = " + std::to_string(np) +
            " ;\n  frequency = " + std::to_string(nf) + " ;\n  direction = " + std::to_string(nd) + " ;\nvariables:\n";
    text += "  double time(time) ;\n    time:units = \"hours since 1998-01-01 00:00:00\" ;\n";
    text += "  float longitude(points) ;\n  float latitude(points) ;\n  float frequency(frequency) ;\n";
    text +=
        "  double direction(direction) ;\n    direction:units = \"radians\" ;\n"
        "    direction:standard_name = \"sea_surface_wave_from_direction\" ;\n";
    text += "  float depth(time, points) ;\n  float xwnd(time, points) ;\n  float ywnd(time, points) ;\n";
    text += "  float density(time, points, frequency, direction) ;\n    density:units = \"m2 s rad-1\" ;\n";
    text += "data:\n  time = " + joined(file.times) + " ;\n  longitude = " + number_list(file.longitudes) +
            " ;\n  latitude = " + number_list(file.latitudes) + " ;\n  frequency = " + number_list(file.frequencies) +
            " ;\n  direction = " + number_list(radians) + " ;\n";
    // Repeats a list with one value per point for each time, to fill a (time, points) variable:
    // depths 20.5 and 12 at two times give "20.5, 12, 20.5, 12".
    const auto every_time = [&](const std::vector<double>& values) {
        std::vector<double> all;
        for (int t = 0; t < nt; ++t) all.insert(all.end(), values.begin(), values.end());
        return number_list(all);
    };
    text += "  depth = " + every_time(file.depths) + " ;\n  xwnd = " + every_time(file.xwnd) +
            " ;\n  ywnd = " + every_time(file.ywnd) + " ;\n";
    std::vector<double> values;
    // Direction runs fastest, then frequency, point and time, as density is declared. Without a
    // callback the spectra are all zero.
    for (int t = 0; t < nt; ++t)
        for (int p = 0; p < np; ++p)
            for (int f = 0; f < nf; ++f)
                for (int d = 0; d < nd; ++d) values.push_back(file.density ? file.density(t, p, f, d) : 0.0);
    text += "  density = " + number_list(values) + " ;\n}\n";
    return text;
}

PointSpectraCdl one_bin_north(int bin) {
    PointSpectraCdl file;
    file.times = {"2922", "2922.25"};
    file.frequencies = {"0.05", "0.1", "0.15"};
    file.directions = ten_degree_directions();
    file.names = {"north"};
    file.winds = {"7.4", "7.4"};
    file.wind_directions = {"197", "197"};
    // Frequency 1 is 0.1 Hz. With a width of 0.05 Hz and ten degrees (0.174533 rad), 7.16197 *
    // 0.05 * 0.174533 = 0.0625 m2, and Hs = 4 * sqrt(0.0625) = 1 m. The bin is captured by value
    // because the callback outlives this call.
    file.efth = [bin](int, int, int f, int d) -> std::string { return f == 1 && d == bin ? "7.16197" : "0"; };
    return file;
}

PointSpectraCdl one_fine_bin_between_columns() {
    // The bin passed here does not matter, since efth is replaced below. Both wind lists keep two
    // entries, of which the single time reads the first.
    PointSpectraCdl fine = one_bin_north(0);
    fine.times = {"2922"};
    fine.directions.clear();
    // The 144 directions run from 357.5 down to 357.5 - 2.5 * 143 = 0.
    for (int k = 0; k < 144; ++k) fine.directions.push_back(std::to_string(357.5 - 2.5 * k));
    // This is 325 / 2.5 = 130. Multiples of 2.5 are exact in binary, so the conversion to int
    // loses nothing.
    const int going_to_32_5 = (357.5 - 32.5) / 2.5;
    fine.efth = [going_to_32_5](int, int, int f, int d) -> std::string {
        return f == 1 && d == going_to_32_5 ? "7.16197" : "0";
    };
    return fine;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again. The text searched for must not be empty, because an empty one is found at
    // each position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace stationspec::testing
