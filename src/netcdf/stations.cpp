// What the reader works out without the NetCDF library: the file's kind from its first
// bytes, the record header's seven-column values, the columns' azimuth and the choice of
// a station by name or position.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>

#include "core/quoted.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::netcdf {

// At most eight bytes are read, and the loop goes on after a short read. The view passed on covers
// only the bytes obtained, so a file shorter than a signature is judged on what it has.
bool is_netcdf_file(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t read = ::read(descriptor, bytes + got, sizeof bytes - got);
        if (read <= 0) break;
        got += std::size_t(read);
    }
    ::close(descriptor);
    return starts_as_netcdf(std::string_view(reinterpret_cast<const char*>(bytes), got));
}

bool starts_as_netcdf(std::string_view first_bytes) {
    // Classic CDF 1, 64-bit offset CDF 2, 64-bit data CDF 5; NetCDF-4 is HDF5.
    if (first_bytes.size() >= 4 && first_bytes.substr(0, 3) == "CDF" &&
        (first_bytes[3] == 1 || first_bytes[3] == 2 || first_bytes[3] == 5))
        return true;
    // The length is given because the signature is matched as eight exact bytes, its line ends and
    // control character included.
    constexpr std::string_view hdf5("\x89HDF\r\n\x1a\n", 8);
    // Fewer than eight bytes give a shorter substr, which compares unequal, so short or empty
    // input is false here without a length check.
    return first_bytes.substr(0, 8) == hdf5;
}

// Tries fewer and fewer decimals until the text has at most six characters: 12.3456 gives
// "12.34560" (8), "12.3456" (7), then "12.346" (6), which is returned. 12345.6 ends without a
// decimal point, as "12346", and 0 is "0.0000". The limit of 99999.5 lies where rounding to a
// whole number would need a sixth digit; below it even a negative value fits, as "-99999".
std::string seven_column_text(float value) {
    // A value that seven columns cannot hold, or none at all, is written as zero.
    if (!std::isfinite(value) || std::fabs(value) >= 99999.5f) value = 0.0f;
    char text[64];
    for (int decimals = 5; decimals >= 0; --decimals) {
        const int length = std::snprintf(text, sizeof text, "%.*f", decimals, double(value));
        // A blank before the value keeps the fields apart, as the hindcast files write them.
        if (length <= 6) return text;
    }
    return "0.";
}

// Going through the text gives the rounding a reader of the text would see, so 12.3456 becomes
// 12.346 as a float.
float seven_column_value(float value) { return std::strtof(seven_column_text(value).c_str(), nullptr); }

float columns_azimuth(float azimuth) {
    // fmod keeps the sign of its first argument, so -30 stays -30 here and needs the 360 added
    // below to become 330.
    double reduced = std::fmod(double(azimuth), 360.0);
    if (reduced < 0.0) reduced += 360.0;
    // The narrowing to float is deliberate: near 90 a float is coarser than near 0, so an azimuth
    // of 0.1 comes back as about 0.0999985. Returning the reduced azimuth directly would miss that
    // difference, and the run's azimuth would not equal the columns'.
    const float reference_angle = float(reduced + 90.0);
    // As the run takes the existing azimuth from the reference angle.
    float existing = float(double(reference_angle) - 90.0);
    if (existing > 360.0f) existing = float(double(existing) - 360.0);
    return existing;
}

// Names are tried before numbers, so a station named "12" is found ahead of the one with index 12.
// Only blanks are trimmed, and the comparison is exact, case included.
int station_by_site(std::span<const Station> stations, const std::string& site, const std::string& path) {
    std::size_t first = 0;
    while (first < site.size() && site[first] == ' ') ++first;
    std::size_t last = site.size();
    while (last > first && site[last - 1] == ' ') --last;
    const std::string_view name(site.data() + first, last - first);
    int found = 0;
    int named = 0;
    // The loop goes on after a match, since the count decides whether the name is ambiguous and is
    // quoted in the message.
    for (const Station& station : stations) {
        if (station.name != name) continue;
        if (named++ == 0) found = station.index;
    }
    if (named > 1) {
        throw Failure(core::FailureKind::refused_value, path,
                      std::to_string(named) + " stations of " + core::in_quotes(path) + " are named " +
                          core::in_quotes(name) + "; give the station's index instead");
    }
    if (named == 1) return found;
    int index = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
    // The whole name must be used up by the number: "12a", an empty name or a number too large for
    // an int falls through to the last message, while "0" or "-1" parses and is refused as out of
    // range.
    if (error == std::errc() && end == name.data() + name.size() && !name.empty()) {
        if (index >= 1 && std::size_t(index) <= stations.size()) return index;
        throw Failure(core::FailureKind::refused_value, path,
                      "no station is named " + core::in_quotes(name) + " in " + core::in_quotes(path) + ", and " +
                          std::to_string(index) + " is not an index of its " + std::to_string(stations.size()) +
                          " stations");
    }
    throw Failure(core::FailureKind::refused_value, path,
                  "no station is named " + core::in_quotes(name) + " in " + core::in_quotes(path));
}

NearestStation station_near(std::span<const Station> stations, double longitude, double latitude,
                            const std::string& path) {
    constexpr double radius_km = 6371.0088;
    constexpr double degree = std::numbers::pi / 180.0;
    NearestStation nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const Station& station : stations) {
        if (!std::isfinite(station.longitude) || !std::isfinite(station.latitude)) continue;
        // The haversine, which keeps its precision for near points.
        const double dlat = (station.latitude - latitude) * degree;
        // The difference needs no wrapping at the date line: the squared sine of its half repeats
        // every 360 degrees, so 359 and -1 count as the same longitude.
        const double dlon = (station.longitude - longitude) * degree;
        const double h = std::sin(dlat / 2) * std::sin(dlat / 2) + std::cos(latitude * degree) *
                                                                       std::cos(station.latitude * degree) *
                                                                       std::sin(dlon / 2) * std::sin(dlon / 2);
        // Rounding can take h just above 1 for nearly opposite points, where asin would give NaN;
        // hence the min. One degree of latitude comes out at about 111.195 km.
        const double distance = 2.0 * radius_km * std::asin(std::sqrt(std::min(1.0, h)));
        if (distance < best) {
            best = distance;
            nearest = {station.index, distance};
        }
    }
    // Station indices start at 1, so the default 0 still standing means that the loop accepted no
    // station.
    if (nearest.index == 0)
        throw Failure(core::FailureKind::refused_value, path,
                      "no station of " + core::in_quotes(path) + " has a position");
    return nearest;
}

void require_same_frequencies(const SpectrumSeries& first, const SpectrumSeries& later) {
    // The vectors must agree in length, order and exact float values, with no tolerance. They hold
    // the frequencies taken, so the range asked for at opening counts too, and the two sizes in
    // the message may be equal when only values differ.
    if (first.frequencies() == later.frequencies()) return;
    throw Failure(core::FailureKind::refused_value, later.path(),
                  "the frequencies of " + core::in_quotes(later.path()) + " are not those of " +
                      core::in_quotes(first.path()) + " (" + std::to_string(later.frequencies().size()) + " against " +
                      std::to_string(first.frequencies().size()) + "): a series keeps one grid");
}

}  // namespace stationspec::netcdf
