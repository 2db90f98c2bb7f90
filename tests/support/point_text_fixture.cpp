/*
 * Writes two text formats of point spectra from parameter structs, returning the whole file as one
 * string. Both builders put the frequency and direction axes first, then loop over dates and,
 * within each date, over points, asking callbacks for the values. They differ in the order of a
 * spectrum: ww3_text runs through the frequencies of one direction at a time, swan_text through
 * the directions of one frequency.
 */
#include "support/point_text_fixture.h"

#include <cstdio>
#include <numbers>

namespace stationspec::testing {

namespace {

std::vector<double> every_ten_degrees() {
    std::vector<double> directions;
    for (int d = 0; d < 360; d += 10) directions.push_back(d);
    return directions;
}

// The format must take exactly one double, so whole numbers are converted before the call. Text
// beyond 63 characters would be cut.
std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string ww3_text(const Ww3TextFile& file) {
    const std::vector<double> directions = file.directions_to.empty() ? every_ten_degrees() : file.directions_to;
    const int nf = int(file.frequencies.size());
    const int nd = int(directions.size());
    std::string text = "'WAVEWATCH III SPECTRA'     " + std::to_string(nf) + "    " + std::to_string(nd) + "     " +
                       std::to_string(file.points.size()) + " 'spectral resolution for points'\n";
    // A line ends after each eighth value. The check that follows ends an unfinished line, so
    // three frequencies get their line break and eight do not leave a blank line.
    for (int i = 0; i < nf; ++i) text += number(" %.6E", file.frequencies[std::size_t(i)]) + ((i + 1) % 8 ? "" : "\n");
    if (nf % 8) text += "\n";
    for (int k = 0; k < nd; ++k) {
        // Degrees become radians, seven to a line: 36 directions fill five lines and put one value
        // on a sixth.
        text += number(" %.9E", directions[std::size_t(k)] * std::numbers::pi / 180.0) + ((k + 1) % 7 ? "" : "\n");
    }
    if (nd % 7) text += "\n";
    for (std::size_t t = 0; t < file.dates.size(); ++t) {
        text += file.dates[t] + "\n";
        for (std::size_t p = 0; p < file.points.size(); ++p) {
            const Ww3TextPoint& point = file.points[p];
            // The point line as the post-processor writes it: a longitude of seven columns
            // runs into the latitude before it when it is negative enough.
            char line[160];
            // A longitude of -81.5 takes six characters and keeps a space before it, but -120.25
            // fills all seven: latitude 30.25 then gives "  30.25-120.25". Names are padded to ten
            // characters, and the last two columns are written as zero.
            std::snprintf(line, sizeof line, "'%-10s'%7.2f%7.2f%10.1f%7.2f%6.1f%7.2f%6.1f\n", point.name.c_str(),
                          point.latitude, point.longitude, point.depth, point.wind_speed, point.wind_direction, 0.0,
                          0.0);
            text += line;
            // The count runs over the whole spectrum and is not reset for each direction, so lines
            // break without regard to it. Three frequencies and 36 directions give 108 values: 15
            // full lines and one of three.
            int written = 0;
            for (int k = 0; k < nd; ++k) {
                for (int i = 0; i < nf; ++i) {
                    const double value = file.energy ? file.energy(int(t), int(p), i, k) : 0.0;
                    text += number(" %.6E", value);
                    if (++written % 7 == 0) text += "\n";
                }
            }
            if (written % 7) text += "\n";
        }
    }
    return text;
}

std::string swan_text(const SwanTextFile& file) {
    const std::vector<double> directions = file.directions.empty() ? every_ten_degrees() : file.directions;
    std::string text = "SWAN   1                                Swan standard spectral file, version\n";
    text += "$   Data produced by SWAN version 41.31\n$   Project: fixture ;  run number: 1\n";
    text += "TIME                                    time-dependent data\n";
    text += "     1                                  time coding option\n";
    text += file.locations_keyword + "                                  locations\n";
    // The count is printed as a double without decimals, right-aligned in six columns.
    text += number("%6.0f", double(file.locations.size())) + "                                  number of locations\n";
    for (const auto& [x, y] : file.locations) text += number("%12.6f", x) + number("%12.6f", y) + "\n";
    text += file.frequency_keyword + "                                   frequencies in Hz\n";
    text +=
        number("%6.0f", double(file.frequencies.size())) + "                                  number of frequencies\n";
    for (double f : file.frequencies) text += number("%10.4f", f) + "\n";
    // An empty keyword leaves out the keyword, the count and the list together.
    if (!file.direction_keyword.empty()) {
        text += file.direction_keyword + "                                    spectral directions in degr\n";
        text += number("%6.0f", double(directions.size())) + "                                  number of directions\n";
        for (double d : directions) text += number("%10.4f", d) + "\n";
    }
    text += "QUANT\n     1                                  number of quantities in table\n";
    text += file.quantity + "                                  density\n";
    // EnDens gets the energy unit, and any other quantity the variance unit.
    text +=
        (file.quantity == "EnDens" ? "J/m2/Hz/degr" : "m2/Hz/degr") +
        std::string("                              unit\n   -0.9900E+02                          exception value\n");
    for (std::size_t t = 0; t < file.dates.size(); ++t) {
        text += file.dates[t] + "                         date and time\n";
        for (std::size_t p = 0; p < file.locations.size(); ++p) {
            const std::string block = file.block ? file.block(int(t), int(p)) : "FACTOR";
            text += block + "\n";
            // FACTOR alone is followed by a factor and a table; any other word is the whole entry
            // for that location.
            if (block != "FACTOR") continue;
            // The table holds whole numbers to be multiplied by this factor: with a factor of
            // 0.001, a count of 250 stands for 0.25.
            text += number("%18.8E", file.factor ? file.factor(int(t), int(p)) : 1.0) + "\n";
            for (std::size_t i = 0; i < file.frequencies.size(); ++i) {
                for (std::size_t k = 0; k < directions.size(); ++k) {
                    const long value = file.count ? file.count(int(t), int(p), int(i), int(k)) : 0;
                    // The space before the field keeps neighbours apart when a number outgrows its
                    // four columns, as 12345 does.
                    text += number(" %4.0f", double(value));
                }
                text += "\n";
            }
        }
    }
    return text;
}

}  // namespace stationspec::testing
