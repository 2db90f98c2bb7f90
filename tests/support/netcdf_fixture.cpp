/*
 * Turns the description of a point-spectrum file into CDL text and has the ncgen program build the
 * NetCDF file from it. cdl_text declares dimensions and variables from the list lengths, then
 * writes the data in the same dimension order. build_netcdf saves such text beside the target and
 * runs ncgen on it; has_ncgen tells a caller beforehand whether the program can be found.
 */
#include "support/netcdf_fixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace stationspec::testing {

// The loop ends after 5, because the next step gives -5.
std::vector<std::string> thirty_six_directions() {
    std::vector<std::string> directions;
    for (int d = 355; d > 0; d -= 10) directions.push_back(std::to_string(d));
    return directions;
}

namespace {

std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t k = 0; k < values.size(); ++k) text += (k > 0 ? ", " : "") + values[k];
    return text;
}

}  // namespace

// The lists must fit together: latitudes and depths need an entry for each longitude, and when
// winds is given, winds and wind_directions need nt x ns entries each. Dimension sizes come from
// the lists, so adding a time or a frequency needs no other setting.
std::string cdl_text(const PointSpectraCdl& file) {
    const std::vector<std::string> directions = file.directions.empty() ? thirty_six_directions() : file.directions;
    const int nt = int(file.times.size());
    const int ns = int(file.longitudes.size());
    const int nf = int(file.frequencies.size());
    const int nd = int(directions.size());
    // Left without its closing parenthesis so that efth can add frequency and direction after it.
    const std::string by_station = file.station_first ? "(station, time" : "(time, station";
    std::string text = "netcdf spectra {\ndimensions:\n";
    text += "  time = " + std::to_string(nt) + " ;\n  station = " + std::to_string(ns) + " ;\n";
    text += "  string16 = 16 ;\n  frequency = " + std::to_string(nf) + " ;\n  direction = " + std::to_string(nd) +
            " ;\nvariables:\n";
    text += "  " + file.time_type + " time(time) ;\n    time:units = \"" + file.time_units + "\" ;\n";
    text += "  float frequency(frequency) ;\n    frequency:units = \"s-1\" ;\n";
    text += "  float direction(direction) ;\n    direction:units = \"degree\" ;\n";
    text += "    direction:standard_name = \"sea_surface_wave_to_direction\" ;\n";
    if (!file.names.empty()) text += "  char station_name(station, string16) ;\n";
    for (const char* name : {"longitude", "latitude", "dpt"})
        text += "  float " + std::string(name) + by_station + ") ;\n";
    if (!file.winds.empty()) text += "  float wnd" + by_station + ") ;\n  float wnddir" + by_station + ") ;\n";
    text += "  " + file.efth_type + " efth" + by_station + ", frequency, direction) ;\n";
    text += "    efth:units = \"" + file.efth_units + "\" ;\n";
    for (const std::string& attribute : file.efth_attributes) text += "    " + attribute + " ;\n";

    text += "data:\n  time = " + joined(file.times) + " ;\n  frequency = " + joined(file.frequencies) +
            " ;\n  direction = " + joined(directions) + " ;\n";
    if (!file.names.empty()) {
        std::vector<std::string> quoted;
        for (const std::string& name : file.names) quoted.push_back("\"" + name + "\"");
        text += "  station_name = " + joined(quoted) + " ;\n";
    }
    // A per-station value at every time, in the dimensions' order.
    const auto per_time_and_station = [&](const std::function<std::string(int, int)>& value) {
        std::vector<std::string> values;
        // CDL data run with the last dimension fastest, so the loop order has to match by_station.
        // With 2 times and 3 stations, the value for t = 1, s = 0 comes fourth when time is first
        // and second when station is first.
        if (file.station_first) {
            for (int s = 0; s < ns; ++s)
                for (int t = 0; t < nt; ++t) values.push_back(value(t, s));
        } else {
            for (int t = 0; t < nt; ++t)
                for (int s = 0; s < ns; ++s) values.push_back(value(t, s));
        }
        return joined(values);
    };
    text +=
        "  longitude = " + per_time_and_station([&](int, int s) { return file.longitudes[std::size_t(s)]; }) + " ;\n";
    text += "  latitude = " + per_time_and_station([&](int, int s) { return file.latitudes[std::size_t(s)]; }) + " ;\n";
    text += "  dpt = " + per_time_and_station([&](int, int s) { return file.depths[std::size_t(s)]; }) + " ;\n";
    if (!file.winds.empty()) {
        // winds is indexed time first whatever station_first says; just the output order changes.
        text += "  wnd = " + per_time_and_station([&](int t, int s) { return file.winds[std::size_t(t * ns + s)]; }) +
                " ;\n";
        text += "  wnddir = " +
                per_time_and_station([&](int t, int s) { return file.wind_directions[std::size_t(t * ns + s)]; }) +
                " ;\n";
    }
    std::vector<std::string> energies;
    // Appends one spectrum, frequency outside and direction inside. The loops below must call it
    // in the declared order of time and station.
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

// The shell's command -v exits with 0 when it finds ncgen; its output is discarded.
bool has_ncgen() { return std::system("command -v ncgen >/dev/null 2>&1") == 0; }

void build_netcdf(const std::string& cdl, const std::filesystem::path& path, const std::string& kind) {
    const std::filesystem::path text_path = path.string() + ".cdl";
    // The temporary stream closes at the end of this statement, so the text is written out before
    // ncgen reads it.
    std::ofstream(text_path) << cdl;
    const std::string command = "ncgen -k " + kind + " -o '" + path.string() + "' '" + text_path.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ncgen failed: " + command);
}

}  // namespace stationspec::testing
