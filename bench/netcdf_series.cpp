// Writes a WAVEWATCH III point-spectrum file for the NetCDF benchmark:
// efth(time, station, frequency, direction) of smooth spectra that change with time and
// station, with positions, depths, winds and station names, as NetCDF-4 (chunked by one
// time and every station, as the wave model writes) or as 64-bit-offset NetCDF-3.
//
//   bench_netcdf_series --out FILE --kind nc4|nc3 [--times 2000] [--stations 50]
//                       [--frequencies 30] [--directions 36]
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Wraps each NetCDF call in main, so the code after a call can rely on its ids and data being
// good. On any status but NC_NOERR it prints the step named by doing with the library's own
// message and ends the process with status 1.
void check(int status, const char* doing) {
    if (status == NC_NOERR) return;
    std::fprintf(stderr, "bench_netcdf_series: %s: %s\n", doing, nc_strerror(status));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::string kind = "nc4";
    std::size_t times = 2000, stations = 50, frequencies = 30, directions = 36;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        const char* value = argv[k + 1];
        if (option == "--out") {
            out = value;
        } else if (option == "--kind") {
            kind = value;
        } else if (option == "--times") {
            times = std::strtoul(value, nullptr, 10);
        } else if (option == "--stations") {
            stations = std::strtoul(value, nullptr, 10);
        } else if (option == "--frequencies") {
            frequencies = std::strtoul(value, nullptr, 10);
        } else if (option == "--directions") {
            directions = std::strtoul(value, nullptr, 10);
        } else {
            std::fprintf(stderr, "bench_netcdf_series: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // Rejecting any other kind here lets the code below test for nc4 alone and take everything
    // else as nc3.
    if (out.empty() || (kind != "nc4" && kind != "nc3")) {
        std::fprintf(stderr, "usage: bench_netcdf_series --out FILE --kind nc4|nc3 [--times N] [--stations N]\n");
        return 2;
    }

    int id = -1;
    check(nc_create(out.c_str(), kind == "nc4" ? NC_NETCDF4 | NC_CLOBBER : NC_64BIT_OFFSET | NC_CLOBBER, &id),
          "create");
    int time_dim = -1, station_dim = -1, frequency_dim = -1, direction_dim = -1, name_dim = -1;
    // The time dimension has no fixed length: it grows by one with each pass of the writing loop.
    // A NetCDF-3 file allows an unlimited dimension only as a variable's first, which is why time
    // leads in by_time and spectra.
    check(nc_def_dim(id, "time", NC_UNLIMITED, &time_dim), "time");
    check(nc_def_dim(id, "station", stations, &station_dim), "station");
    check(nc_def_dim(id, "string16", 16, &name_dim), "string16");
    check(nc_def_dim(id, "frequency", frequencies, &frequency_dim), "frequency");
    check(nc_def_dim(id, "direction", directions, &direction_dim), "direction");

    int time_var = -1, frequency_var = -1, direction_var = -1, name_var = -1, longitude_var = -1, latitude_var = -1;
    int depth_var = -1, wind_var = -1, wind_direction_var = -1, efth_var = -1;
    check(nc_def_var(id, "time", NC_DOUBLE, 1, &time_dim, &time_var), "time");
    const char* time_units = "days since 1990-01-01 00:00:00";
    check(nc_put_att_text(id, time_var, "units", std::strlen(time_units), time_units), "units");
    check(nc_def_var(id, "frequency", NC_FLOAT, 1, &frequency_dim, &frequency_var), "frequency");
    check(nc_def_var(id, "direction", NC_FLOAT, 1, &direction_dim, &direction_var), "direction");
    // Marks the stored directions as those the waves travel towards; the loop that makes the
    // spectra turns them by 180 degrees to match.
    const char* to = "sea_surface_wave_to_direction";
    check(nc_put_att_text(id, direction_var, "standard_name", std::strlen(to), to), "standard_name");
    const int names[2] = {station_dim, name_dim};
    check(nc_def_var(id, "station_name", NC_CHAR, 2, names, &name_var), "station_name");
    const int by_time[2] = {time_dim, station_dim};
    check(nc_def_var(id, "longitude", NC_FLOAT, 2, by_time, &longitude_var), "longitude");
    check(nc_def_var(id, "latitude", NC_FLOAT, 2, by_time, &latitude_var), "latitude");
    check(nc_def_var(id, "dpt", NC_FLOAT, 2, by_time, &depth_var), "dpt");
    check(nc_def_var(id, "wnd", NC_FLOAT, 2, by_time, &wind_var), "wnd");
    check(nc_def_var(id, "wnddir", NC_FLOAT, 2, by_time, &wind_direction_var), "wnddir");
    const int spectra[4] = {time_dim, station_dim, frequency_dim, direction_dim};
    check(nc_def_var(id, "efth", NC_FLOAT, 4, spectra, &efth_var), "efth");
    const char* efth_units = "m2 s rad-1";
    check(nc_put_att_text(id, efth_var, "units", std::strlen(efth_units), efth_units), "units");
    // Chunking exists only in NetCDF-4. One chunk spans one time of efth, so each write in the
    // loop below fills exactly one chunk: with the defaults 50 * 30 * 36 = 54000 floats, or 216000
    // bytes.
    if (kind == "nc4") {
        const std::size_t chunk[4] = {1, stations, frequencies, directions};
        check(nc_def_var_chunking(id, efth_var, NC_CHUNKED, chunk), "chunking");
    }
    // A NetCDF-3 file takes no data while it is still in define mode, so every dimension, variable
    // and attribute has to be set before this call.
    check(nc_enddef(id), "enddef");

    std::vector<float> values(frequencies);
    // Each frequency is 1.1 times the one before: 0.035, 0.0385, 0.04235 and so on. The spectrum
    // loop repeats this formula, so the two must change together.
    for (std::size_t f = 0; f < frequencies; ++f) values[f] = float(0.035 * std::pow(1.1, double(f)));
    check(nc_put_var_float(id, frequency_var, values.data()), "frequency");
    values.assign(directions, 0.0f);
    // Directions run downwards and end at 0: with 36 of them, 350, 340, ..., 10, 0.
    for (std::size_t d = 0; d < directions; ++d) values[d] = float(360.0 - double(d + 1) * 360.0 / double(directions));
    check(nc_put_var_float(id, direction_var, values.data()), "direction");
    // Names are fixed fields of 16 characters filled up with blanks, without a terminating zero.
    std::vector<char> text(stations * 16, ' ');
    for (std::size_t s = 0; s < stations; ++s) {
        char name[32];
        const int length = std::snprintf(name, sizeof name, "P%05zu", s + 1);
        // Copies only the printed characters, leaving the zero of snprintf behind: P00001 takes 6
        // bytes and 10 blanks remain. The bounds keep a longer name inside its field and turn a
        // negative length into 0.
        std::memcpy(&text[s * 16], name, std::min<std::size_t>(16, std::size_t(std::max(length, 0))));
    }
    check(nc_put_var_text(id, name_var, text.data()), "station_name");

    std::vector<float> spectrum(stations * frequencies * directions);
    std::vector<float> per_station(stations);
    for (std::size_t t = 0; t < times; ++t) {
        // Steps of a quarter day, or six hours, from day 2922, which is 1998-01-01 in the units
        // given above.
        const double day = 2922.0 + double(t) * 0.25;
        const std::size_t at[1] = {t};
        check(nc_put_var1_double(id, time_var, at, &day), "time");
        const std::size_t start[4] = {t, 0, 0, 0};
        const std::size_t row[2] = {1, stations};
        // Writes one value per station at time t. The variables it serves have two dimensions, so
        // the library reads only the first two entries of start, {t, 0}.
        const auto put = [&](int variable, auto value) {
            for (std::size_t s = 0; s < stations; ++s) per_station[s] = float(value(s));
            check(nc_put_vara_float(id, variable, start, row, per_station.data()), "station values");
        };
        put(longitude_var, [](std::size_t s) { return -81.0 + 0.01 * double(s); });
        put(latitude_var, [](std::size_t s) { return 30.0 + 0.01 * double(s); });
        put(depth_var, [](std::size_t s) { return 20.0 + double(s % 7); });
        put(wind_var, [&](std::size_t s) { return 5.0 + 3.0 * std::sin(0.01 * double(t) + 0.1 * double(s)); });
        put(wind_direction_var, [&](std::size_t s) { return std::fmod(180.0 + double(t) + 3.0 * double(s), 360.0); });
        // A peak that moves in period and direction with time and station, spread as cos^2.
        for (std::size_t s = 0; s < stations; ++s) {
            // Stays between 0.05 and 0.11, so the division by 0.3 * peak below never meets zero.
            const double peak = 0.08 + 0.03 * std::sin(0.003 * double(t) + 0.2 * double(s));
            const double mean = std::fmod(200.0 + 0.5 * double(t) + 7.0 * double(s), 360.0);
            for (std::size_t f = 0; f < frequencies; ++f) {
                const double frequency = 0.035 * std::pow(1.1, double(f));
                // A bell curve whose width follows the peak: 1 at the peak, and about 0.37 at 30
                // percent above or below it.
                const double shape = std::exp(-std::pow((frequency - peak) / (0.3 * peak), 2.0));
                for (std::size_t d = 0; d < directions; ++d) {
                    // The direction the waves come from, opposite to the stored one: for d = 0 of
                    // 36 the file holds 350, and 350 + 180 wraps to 170.
                    const double from = std::fmod(360.0 - double(d + 1) * 360.0 / double(directions) + 180.0, 360.0);
                    // The difference needs no wrapping, since the cosine is periodic: 350 against
                    // 10 gives 340 degrees, with the same cosine as 20.
                    const double apart = (from - mean) * std::numbers::pi / 180.0;
                    // Cut off at zero before squaring; otherwise the negative half of the cosine
                    // would give a second, false peak opposite the mean.
                    const double spread = std::max(0.0, std::cos(apart));
                    // Direction varies fastest, then frequency, then station, in the order of the
                    // dimensions in spectra.
                    spectrum[(s * frequencies + f) * directions + d] = float(0.5 * shape * spread * spread);
                }
            }
        }
        const std::size_t count[4] = {1, stations, frequencies, directions};
        check(nc_put_vara_float(id, efth_var, start, count, spectrum.data()), "efth");
    }
    // Closing writes out what the library still holds, so a failure here also ends with status 1.
    check(nc_close(id), "close");
    return 0;
}
