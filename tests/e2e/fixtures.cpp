/*
 * Builds the text of small spectrum files and the console text expected in reply, all in memory. A
 * record is first made as a header line and rows of values, and spectrum_file then sets the
 * records under four leading lines. Rows that span several lines hold plain LFs until that last
 * step, which gives every line the chosen ending. The console texts are separate pieces that a
 * test joins in the order of the dialogue.
 */
#include "fixtures.h"

#include <cstdio>

#include "harness.h"

namespace e2e {

namespace {

// Text that is already as wide as the field is returned whole, never cut, so an oversized value
// pushes the later columns to the right.
std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string record_header(int stamp, int i, int j, const std::string& aux, const std::string& wind,
                          const std::string& direction) {
    // After two blanks the fields are 8, 5, 5, 7, 7 and 7 characters wide, 41 in all.
    return "  " + right(std::to_string(stamp), 8) + right(std::to_string(i), 5) + right(std::to_string(j), 5) +
           right(aux, 7) + right(wind, 7) + right(direction, 7);
}

FixtureRecord record(int stamp, int i, int j, int nf, int nd, double energy, int column, const std::string& wind) {
    FixtureRecord result;
    result.header_line = record_header(stamp, i, j, "  10.00", wind);
    for (int f = 1; f <= nf; ++f) {
        std::string row;
        for (int d = 1; d <= nd; ++d) {
            char value[32];
            // Columns count from 1, and the value grows with the row: an energy of 0.5 gives 0.5,
            // 1.0 and 1.5 over three rows. A column outside 1 to nd leaves the rows all zero.
            std::snprintf(value, sizeof value, " %.5f", d == column ? energy * f : 0.0);
            row += value;
            // No break follows the last value, because spectrum_file ends the row itself; a break
            // here would add an empty line when nd is a multiple of 5.
            if (d % 5 == 0 && d < nd) row += "\n";
        }
        result.rows.push_back(row);
    }
    return result;
}

// The counts are written as given and not checked against the frequencies or records, so the
// caller must keep them in agreement.
std::string spectrum_file(int nf, int nd, double reference_angle, const std::vector<double>& frequencies,
                          const std::vector<FixtureRecord>& records, const std::string& line_end) {
    std::string text;
    auto line = [&](const std::string& content) {
        // rows may hold several lines already; give each the file's line end
        std::size_t start = 0;
        while (true) {
            std::size_t stop = content.find('\n', start);
            text += content.substr(start, stop == std::string::npos ? std::string::npos : stop - start) + line_end;
            if (stop == std::string::npos) break;
            start = stop + 1;
        }
    };
    line(std::to_string(nf) + " " + std::to_string(nd));
    line("1 2 3.5");
    char third[64];
    std::snprintf(third, sizeof third, "  -19.1649   18.1253 %9.4f    4.7130", reference_angle);
    line(third);
    std::string list;
    for (double f : frequencies) {
        char value[32];
        std::snprintf(value, sizeof value, " %.5f", f);
        list += value;
    }
    line(list);
    for (const FixtureRecord& r : records) {
        line(r.header_line);
        for (const std::string& row : r.rows) line(row);
    }
    return text;
}

std::string run_window_prompts() {
    return crlf({" Type the Varo directional data filename", "         (e.g., sjcspc199801010000.spc)", "  ",
                 " input starting time stamp (yymmddhh or 0)", " input ending time stamp (yymmddhh or 99999999)", "  ",
                 "   or n to output exact every n-hr data", "  ",
                 " Type output spectrum filename for Surfmesh (*.eng)"});
}

std::string station_prompts() {
    return crlf({"  ", " Type the location (ni,nj) to extract spectral data", " Type Station depth (m)", "  ",
                 " Type the seaward grid boundary depth (m)", "   or 0 to skip"});
}

std::string banner(const std::string& azimuth_field) {
    return crlf({"  ", " *** Station Exist ***", "  ", " The existing half-plane azimuth",
                 " (to ~ parallel local shoreline,", "  y-axis, deg, positive from N",
                 "  covering the sea, e.g, 180 deg", "  for St. Marys Entrance, FL/GA)", azimuth_field, "  ",
                 " Type a revised (Surfmesh grid)", " azimuth - same definition above", " (or 0. to skip)"});
}

std::string next_name_line(const std::string& name) {
    // The name is padded to 30 characters. The size is compared first because the unsigned
    // subtraction would wrap for a longer name, which is left uncut.
    return crlf({"  ", name + std::string(name.size() < 30 ? 30 - name.size() : 0, ' ')});
}

}  // namespace e2e
