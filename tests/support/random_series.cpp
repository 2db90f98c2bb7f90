/*
 * Generates random series of spectrum text files, mixing ordinary values with the unusual and
 * malformed forms free-form input can take, and writes them to a folder. A Writer composes one
 * file as a string: the counts, two more header lines, the frequencies, then for each record a
 * header and nf rows. One random engine serves all the files, so the same engine state and shape
 * repeat the same series with a given standard library, and adding or moving a single draw changes
 * what follows.
 */
#include "support/random_series.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace stationspec::testing {

namespace {

struct Writer {
    std::mt19937_64& random;
    bool crlf = false;
    std::string out;

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
    // Returns a reference into the caller's braced list, which lives until the end of the calling
    // statement, so the result must be used there.
    template <typename Item>
    const Item& pick(std::initializer_list<Item> items) {
        return items.begin()[between(0, int(items.size()) - 1)];
    }

    // A CR LF file now and then ends a line with LF alone.
    void end_line() { out += crlf && !chance(0.1) ? "\r\n" : "\n"; }

    void number(double value, std::chars_format format, int precision) {
        char digits[64];
        const auto end = std::to_chars(digits, digits + sizeof digits, value, format, precision).ptr;
        out.append(digits, end);
    }

    // Pads on the left and never cuts: 101 in width 5 gets two blanks before it, while a longer
    // number runs past the width.
    void integer(long long value, int width = 0) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        const int length = int(end - digits);
        if (length < width) out.append(std::size_t(width - length), ' ');
        out.append(digits, end);
    }

    // A value as hindcasts and hand edits write them.
    void value() {
        // 7 and 8 both fall to the default, so small plain values are twice as likely as each
        // other form.
        switch (between(0, 8)) {
            case 0:
                number(real(0.0, 5.0), std::chars_format::fixed, 3);
                break;
            case 1:
                number(real(0.0, 1.0), std::chars_format::scientific, 4);
                break;
            case 2: {
                const std::size_t at = out.size();
                number(real(-2.0, 2.0), std::chars_format::scientific, 3);
                // The search starts at this number, since out already holds earlier text that may
                // contain an e.
                const std::size_t e = out.find('e', at);
                if (e != std::string::npos) out[e] = chance(0.5) ? 'D' : 'E';
                break;
            }
            case 3:
                integer(between(0, 99));
                break;
            case 4:
                out += pick({"0.", "-0.", ".5", "+1.25", "5."});
                break;
            case 5:
                out += pick({"0.12345678901234", "123456789012345678901", "1.000000001"});
                break;
            case 6:
                // 1e39 is above the single-precision range and 1e-50 below it, while 3.4e38 still
                // fits.
                out += pick({"3.4e38", "1e39", "1e-50", "-7E+2", "2.5d-3"});
                break;
            default:
                number(real(0.0, 0.02), std::chars_format::general, 6);
                break;
        }
    }

    // The comma in "4,5a" splits it in two, though free_form_run counts it as one value.
    void malformed() { out += pick({"1.2.3", "x", "1e", "--2", "3*x", "*", "1.0q", "+", "4,5a"}); }

    // One free-form read of count values: repeats, nulls, a slash that ends it early, values
    // over several lines, and at times the ignored rest of its last line.
    void free_form_run(int count, double malformed_chance) {
        if (count <= 0) {
            if (chance(0.5)) out += "ignored text";
            end_line();
            return;
        }
        int given = 0;
        bool line_empty = true;
        bool after_null = false;
        // Writes what stands between the last item and the next. A blank or line break alone would
        // swallow a null, so beside one a comma is written. For 7, null, 3 the null itself adds no
        // text, and the calls before and after it give 7,,3.
        const auto separate = [&](bool null_next) {
            if (line_empty) {
                if (chance(0.2)) out += ' ';
                return;
            }
            if (!after_null && !null_next && chance(0.12)) {
                end_line();
                line_empty = true;
                return;
            }
            if (null_next || after_null) {
                out += pick({",", " ,", ", "});
            } else {
                out += pick({" ", "  ", ",", ", ", "\t"});
            }
        };
        while (given < count) {
            const int kind = between(0, 99);
            const int left = count - given;
            if (chance(malformed_chance)) {
                separate(false);
                malformed();
                ++given;
            } else if (kind < 3) {
                separate(false);
                out += '/';
                break;
            } else if (kind < 13) {
                // At most the places left, so repeats cannot give more than count values.
                const int repeat = between(1, left);
                separate(false);
                integer(repeat);
                out += '*';
                value();
                given += repeat;
            } else if (kind < 18) {
                const int repeat = between(1, left);
                separate(false);
                integer(repeat);
                out += '*';
                given += repeat;
            } else if (kind < 25 && !line_empty && left > 1) {
                // The left > 1 condition keeps such a null off the last place, where no later
                // comma would mark it. The continue keeps after_null set for the next item.
                separate(true);
                after_null = true;
                ++given;
                continue;
            } else {
                separate(false);
                value();
                ++given;
            }
            line_empty = false;
            after_null = false;
        }
        // These texts begin with a blank so that they cannot run into the last value.
        if (chance(0.08)) out += pick({" 9.5 7", " , 1*", " x y"});
        end_line();
    }

    // Header line 1, where a null keeps the count of the file before.
    void counts(int nf, int nd, bool nf_null, bool nd_null) {
        // random_series asks for a null only where the count equals that of the file before, so nf
        // and nd still describe the rows that follow.
        if (nf_null && nd_null) {
            out += pick({"/", "2*", ",/"});
        } else if (nf_null) {
            out += ',';
            integer(nd);
        } else if (nd_null) {
            integer(nf);
            out += pick({" /", ",/"});
        } else if (nf == nd && chance(0.3)) {
            out += "2*";
            integer(nf);
        } else {
            integer(nf);
            if (chance(0.05)) {
                end_line();
            } else {
                out += pick({" ", ",", "  "});
            }
            integer(nd);
        }
        end_line();
    }

    void record_header(int stamp, const SeriesStation& station, bool malformed_line) {
        out += "  ";
        integer(stamp, 8);
        if (malformed_line) {
            out += pick({"  x1 ", " 1-2 ", " 3.5 "});
        } else {
            integer(station.i, 5);
        }
        integer(station.j, 5);
        const double aux = real(0.0, 50.0);
        const double wind = chance(0.2) ? 1.0 : real(0.0, 30.0);
        const double direction = real(0.0, 360.0);
        for (double field : {aux, wind, direction}) {
            const std::size_t at = out.size();
            number(field, std::chars_format::fixed, field == 1.0 ? 1 : 2);
            const std::size_t length = out.size() - at;
            // The longest field, such as 360.00, has six characters, so a width of 7 leaves at
            // least one blank before it.
            if (length < 7) out.insert(at, 7 - length, ' ');
        }
        end_line();
    }
};

}  // namespace

// largest_nf and largest_nd must be at least 1, the low end of their draws.
RandomSeries random_series(std::mt19937_64& random, const SeriesShape& shape) {
    RandomSeries series;
    // The pairs are distinct: k = 9 gives 101 + 2 = 103 and 11 + 1 = 12.
    for (int k = 0; k < shape.stations; ++k) series.stations.push_back({101 + k % 7, 11 + k / 7});

    int nf = 0;
    int nd = 0;
    for (int file = 0; file < shape.files; ++file) {
        Writer w{random, false, {}};
        w.crlf = w.chance(0.25);

        const bool keep_nf = file > 0 && w.chance(0.65);
        const bool keep_nd = file > 0 && w.chance(0.65);
        const int new_nf = keep_nf ? nf : w.between(1, shape.largest_nf);
        const int new_nd = keep_nd ? nd : w.between(1, shape.largest_nd);
        const bool nf_null = new_nf == nf && w.chance(file == 0 ? 0.03 : 0.3);
        const bool nd_null = new_nd == nd && w.chance(file == 0 ? 0.03 : 0.3);
        nf = new_nf;
        nd = new_nd;
        w.counts(nf, nd, nf_null, nd_null);

        w.out += w.pick({"7 8 0.5", "7,,0.5", " 1 2 3."});
        w.end_line();
        w.out += "0. 0. ";
        if (w.chance(0.2)) {
            w.out += w.pick({", 0.", "/"});
        } else {
            w.number(w.real(90.0, 460.0), std::chars_format::fixed, 1);
            w.out += " 0.";
        }
        w.end_line();
        w.free_form_run(nf, shape.malformed_row);

        std::vector<SeriesStation> order;
        // A station may be absent from a file, and a file may end up with no records.
        for (const SeriesStation& station : series.stations) {
            if (w.chance(0.85)) order.push_back(station);
        }
        std::shuffle(order.begin(), order.end(), random);
        if (!order.empty() && w.chance(0.3)) {
            // Repeats a station within the file; the insert position may equal the size, which
            // appends it.
            const SeriesStation again = order[std::size_t(w.between(0, int(order.size()) - 1))];
            order.insert(order.begin() + w.between(0, int(order.size())), again);
        }
        // Records of one file share this stamp; the third file has 98010100 + 12 = 98010112.
        const int stamp = 98010100 + 6 * file;
        for (const SeriesStation& station : order) {
            w.record_header(stamp, station, w.chance(shape.malformed_header));
            for (int i = 1; i <= nf; ++i) w.free_form_run(nd, shape.malformed_row);
        }
        if (w.chance(0.05)) w.end_line();
        if (w.chance(shape.cut_short) && !w.out.empty()) {
            // Keeps at least half the text. The cut can fall inside a number or between CR and LF,
            // or at the very end, where nothing is lost.
            w.out.resize(std::size_t(w.between(int(w.out.size() / 2), int(w.out.size()))));
        }
        series.files.push_back(std::move(w.out));
    }
    return series;
}

// The folder must exist already. Binary mode keeps the line endings as generated, and the paths
// come back in series order: f0.spc, f1.spc and so on.
std::vector<std::string> write_series(const std::filesystem::path& folder, const RandomSeries& series) {
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < series.files.size(); ++k) {
        const std::filesystem::path path = folder / ("f" + std::to_string(k) + ".spc");
        std::ofstream(path, std::ios::binary) << series.files[k];
        paths.push_back(path.string());
    }
    return paths;
}

}  // namespace stationspec::testing
