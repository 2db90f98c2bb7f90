// Writes a series of 6-hourly hindcast spectrum files, as a hindcast programme writes
// them, for the bundled example and the benchmark. The same options and seed always
// give the same bytes.
//
//   generate_series --out DIR --files N --stations N --frequencies NF --directions ND
//                   --start YYMMDDHH --target I J --target-at FRACTION --per-line K
//                   --seed S [--prefix TEXT] [--target-depth METRES]
//                   [--reference-angle DEGREES] [--values fixed|general|e17.8]
//
// The spectral values are written as F9.5 (fixed, the default), at the varying widths of
// %g with six significant digits (general), or as E17.8.
//
// For every file it prints one line to standard output: the file name, its size in
// bytes, and the bytes from its start to the end of the target station's record (what
// a run that looks for the target reads of it).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
// The reading program integrates over 35 bins 5 degrees apart (j at 5j - 90 degrees).
constexpr double direction_bin = 5.0 * degree;
constexpr int direction_bins = 35;
constexpr double gravity = 9.81;

struct Options {
    std::string out_dir = ".";
    std::string prefix = "sjcspc";
    int files = 4;
    int stations = 30;
    int nf = 24;
    int nd = 35;
    int start = 98010100;
    int target_i = 118;
    int target_j = 13;
    double target_at = 0.5;
    int per_line = 5;
    std::uint64_t seed = 1;
    double target_depth = 20.0;
    double reference_angle = 270.0;
    std::string values = "fixed";
};

// A stateless hash, so that a station's sea state at a time does not depend on the
// order in which anything else was generated.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Uniform in [0, 1) from the seed and up to three tags.
double uniform(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0) {
    const std::uint64_t h = mix(mix(mix(mix(seed) ^ a) ^ b) ^ c);
    return double(h >> 11) * (1.0 / 9007199254740992.0);
}

struct Station {
    int i = 0;
    int j = 0;
};

// Stations stand in grid order along the coast, 50 to a grid row; the target takes its
// place at the requested fraction of the file and is left out of the grid walk.
std::vector<Station> station_order(const Options& o) {
    constexpr int first_i = 101;
    constexpr int first_j = 11;
    constexpr int row_length = 50;
    const int target_position = std::min(o.stations - 1, int(std::floor(o.target_at * double(o.stations))));
    std::vector<Station> order;
    order.reserve(std::size_t(o.stations));
    int cell = 0;
    while (int(order.size()) < o.stations) {
        if (int(order.size()) == target_position) {
            order.push_back({o.target_i, o.target_j});
            continue;
        }
        const Station s{first_i + cell % row_length, first_j + cell / row_length};
        ++cell;
        if (s.i == o.target_i && s.j == o.target_j) continue;
        order.push_back(s);
    }
    return order;
}

struct Calendar {
    int century = 19;
    int yy = 98;
    int mm = 1;
    int dd = 1;
    int hh = 0;

    int stamp() const { return yy * 1000000 + mm * 10000 + dd * 100 + hh; }

    void advance(int hours) {
        static constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        hh += hours;
        while (hh >= 24) {
            hh -= 24;
            ++dd;
            const int days = month_days[mm - 1] + (mm == 2 && yy % 4 == 0 ? 1 : 0);
            if (dd > days) {
                dd = 1;
                if (++mm > 12) {
                    mm = 1;
                    if (++yy > 99) {
                        yy = 0;
                        ++century;
                    }
                }
            }
        }
    }
};

bool valid_start(int stamp) {
    const int yy = stamp / 1000000, mm = stamp / 10000 % 100, dd = stamp / 100 % 100, hh = stamp % 100;
    return stamp >= 0 && yy <= 99 && mm >= 1 && mm <= 12 && dd >= 1 && dd <= 31 && hh < 24;
}

void append_int(std::string& out, long long value, int width, char fill = ' ') {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const int length = int(end - digits);
    if (length < width) out.append(std::size_t(width - length), fill);
    out.append(digits, end);
}

void append_fixed(std::string& out, double value, int width, int decimals) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
    const int length = int(end - digits);
    if (length < width) out.append(std::size_t(width - length), ' ');
    out.append(digits, end);
}

std::string file_name(const Options& o, const Calendar& c) {
    std::string name = o.prefix;
    append_int(name, c.century, 2, '0');
    append_int(name, c.stamp(), 8, '0');
    name += "00.spc";
    return name;
}

// The width of each frequency bin as the reading program takes it: the centred
// difference, with the end bins copying their inner neighbour.
std::vector<double> bin_widths(const std::vector<double>& f) {
    const std::size_t n = f.size();
    std::vector<double> w(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) w[i] = (f[i + 1] - f[i - 1]) * 0.5;
    if (n >= 3) {
        w[0] = w[1];
        w[n - 1] = w[n - 2];
    } else {
        for (auto& x : w) x = 0.01;
    }
    return w;
}

// One wave system: a JONSWAP spectrum in frequency with a cos^2s spread in direction.
struct WaveSystem {
    double hs = 0;              // significant wave height, m
    double tp = 0;              // peak period, s
    double gamma = 1;           // peak enhancement
    double spread = 1;          // s of the cos^2s spread
    double mean_direction = 0;  // local frame, degrees
};

// One station's sea state at one time: a local wind sea that rises and falls over a few
// days, on a long swell from a steadier direction.
struct SeaState {
    WaveSystem sea;
    WaveSystem swell;
    double depth = 0;
    double wind_speed = 0;
    double wind_direction = 0;
};

SeaState sea_state(const Options& o, const Station& s, double hours, int file_index) {
    const std::uint64_t key = std::uint64_t(std::uint32_t(s.i)) << 32 | std::uint32_t(s.j);
    const auto station_u = [&](std::uint64_t tag) { return uniform(o.seed, key, tag); };
    const auto moment_u = [&](std::uint64_t tag) { return uniform(o.seed, key, tag, std::uint64_t(file_index) + 1); };
    SeaState st;
    const double storm = 1.0 + 0.45 * std::sin(2.0 * pi * hours / 96.0 + 2.0 * pi * station_u(1));
    st.sea.hs = (0.5 + 2.0 * station_u(2)) * storm * (0.95 + 0.1 * moment_u(3));
    st.sea.tp = (5.0 + 5.0 * station_u(4)) * (0.85 + 0.15 * storm);
    st.sea.gamma = 1.0 + 5.0 * station_u(5);
    st.sea.spread = 3.0 + 6.0 * station_u(6);
    st.sea.mean_direction =
        -40.0 + 80.0 * station_u(7) + 18.0 * std::sin(2.0 * pi * hours / 60.0 + 2.0 * pi * station_u(8));
    st.swell.hs = (0.3 + 1.2 * station_u(13)) * (0.9 + 0.2 * std::sin(2.0 * pi * hours / 200.0));
    st.swell.tp = 11.0 + 6.0 * station_u(14);
    st.swell.gamma = 3.0 + 4.0 * station_u(15);
    st.swell.spread = 8.0 + 12.0 * station_u(16);
    st.swell.mean_direction = -30.0 + 60.0 * station_u(17) + 4.0 * (moment_u(18) - 0.5);
    const bool target = s.i == o.target_i && s.j == o.target_j;
    st.depth = target ? o.target_depth : 8.0 + 900.0 * std::pow(station_u(9), 3.0);
    // Now and then the hindcast marks a record as windless by a speed of exactly 1.
    st.wind_speed = moment_u(10) < 0.05 ? 1.0 : 2.0 + 14.0 * moment_u(11) * storm / 1.45;
    st.wind_direction =
        std::fmod(360.0 + o.reference_angle - 90.0 - st.sea.mean_direction + 40.0 * (moment_u(12) - 0.5), 360.0);
    return st;
}

// Adds one wave system's energy density (m^2/Hz per radian) to the record's matrix.
void add_system(std::vector<double>& energy, const WaveSystem& w, const std::vector<double>& f,
                const std::vector<double>& widths, int nd) {
    // JONSWAP frequency shape scaled to the system's m0 = hs^2 / 16.
    const double fp = 1.0 / w.tp;
    std::vector<double> shape(f.size());
    double m0 = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const double sigma = f[i] <= fp ? 0.07 : 0.09;
        const double r = std::exp(-(f[i] - fp) * (f[i] - fp) / (2.0 * sigma * sigma * fp * fp));
        shape[i] = gravity * gravity / std::pow(2.0 * pi, 4.0) * std::pow(f[i], -5.0) *
                   std::exp(-1.25 * std::pow(fp / f[i], 4.0)) * std::pow(w.gamma, r);
        m0 += shape[i] * widths[i];
    }
    const double scale = m0 > 0 ? w.hs * w.hs / 16.0 / m0 : 0.0;

    // The spread is narrowest at the peak and widens away from it; each frequency's
    // spread is normalised over the 35 bins that the reading program integrates.
    std::vector<double> spread(std::size_t(nd), 0.0);
    for (std::size_t i = 0; i < f.size(); ++i) {
        const double ratio = f[i] / fp;
        const double s = w.spread * (ratio < 1.0 ? std::pow(ratio, 5.0) : std::pow(ratio, -2.5));
        double spread_sum = 0;
        for (int j = 0; j < nd; ++j) {
            const double off = (5.0 * (j + 1) - 90.0 - w.mean_direction) * degree;
            spread[std::size_t(j)] = std::abs(off) < pi / 2 ? std::pow(std::cos(off), 2.0 * std::max(s, 0.5)) : 0.0;
            if (j < direction_bins) spread_sum += spread[std::size_t(j)] * direction_bin;
        }
        if (spread_sum <= 0) continue;
        for (int j = 0; j < nd; ++j)
            energy[i * std::size_t(nd) + std::size_t(j)] += scale * shape[i] * spread[std::size_t(j)] / spread_sum;
    }
}

// Below this the hindcast keeps no energy: such cells are exact zeros, written as
// repeats, while the small values above it still show as 0.00000.
constexpr double energy_floor = 5e-7;

struct Writer {
    std::FILE* file = nullptr;
    std::string buffer;
    long long written = 0;

    long long offset() const { return written + (long long)buffer.size(); }
    void drain(bool all) {
        if (!all && buffer.size() < (1u << 20)) return;
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
            std::perror("generate_series: write");
            std::exit(1);
        }
        written += (long long)buffer.size();
        buffer.clear();
    }
};

// %g with six significant digits, a blank before it.
void append_general(std::string& out, double value) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6).ptr;
    out += ' ';
    out.append(digits, end);
}

// E17.8: 0.dddddddd, the exponent letter, its sign and two digits, right-aligned.
void append_e17_8(std::string& out, double value) {
    int exponent = 0;
    double mantissa = std::abs(value);
    if (mantissa > 0) {
        exponent = int(std::floor(std::log10(mantissa))) + 1;
        mantissa /= std::pow(10.0, exponent);
        if (std::round(mantissa * 1e8) >= 1e8) {
            mantissa /= 10.0;
            ++exponent;
        }
    }
    char digits[32];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, std::round(mantissa * 1e8) / 1e8, std::chars_format::fixed, 8)
            .ptr;
    std::string field = value < 0 ? "-" : "";
    field.append(digits, end);
    field += exponent < 0 ? "E-" : "E+";
    append_int(field, std::abs(exponent), 2, '0');
    if (field.size() < 17) out.append(17 - field.size(), ' ');
    out += field;
}

void append_value(std::string& out, double value, const std::string& format) {
    if (format == "general") {
        append_general(out, value);
    } else if (format == "e17.8") {
        append_e17_8(out, value);
    } else {
        append_fixed(out, value, 9, 5);
    }
}

// A row of nd values, per_line tokens to a line; a run of exact zeros is one r*v token.
void append_row(std::string& out, const double* values, int nd, int per_line, const std::string& format) {
    if (nd <= 0) {
        out += '\n';
        return;
    }
    int on_line = 0;
    for (int j = 0; j < nd;) {
        int run = 1;
        if (values[j] == 0.0)
            while (j + run < nd && values[j + run] == 0.0) ++run;
        if (on_line == per_line) {
            out += '\n';
            on_line = 0;
        } else if (on_line > 0) {
            out += ',';
        }
        if (run > 1) {
            out += ' ';
            append_int(out, run, 0);
            out += format == "general" ? "*0" : format == "e17.8" ? "*0.00000000E+00" : "*0.00000";
        } else {
            append_value(out, values[j], format);
        }
        ++on_line;
        j += run;
    }
    out += '\n';
}

void append_record(std::string& out, const Options& o, const Station& s, const SeaState& st, int stamp,
                   const std::vector<double>& f, const std::vector<double>& widths, std::vector<double>& energy) {
    out += "  ";
    append_int(out, stamp, 8);
    append_int(out, s.i, 5);
    append_int(out, s.j, 5);
    append_fixed(out, st.depth, 7, 2);
    append_fixed(out, st.wind_speed, 7, 2);
    append_fixed(out, st.wind_direction, 7, 2);
    out += '\n';

    std::fill(energy.begin(), energy.end(), 0.0);
    add_system(energy, st.swell, f, widths, o.nd);
    add_system(energy, st.sea, f, widths, o.nd);
    for (auto& e : energy)
        if (e < energy_floor) e = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i)
        append_row(out, energy.data() + i * std::size_t(o.nd), o.nd, o.per_line, o.values);
}

bool write_file(const Options& o, const Calendar& c, int file_index, const std::vector<Station>& order,
                const std::vector<double>& f, const std::vector<double>& widths) {
    const std::string name = file_name(o, c);
    const std::string path = o.out_dir + "/" + name;
    Writer w;
    w.file = std::fopen(path.c_str(), "wb");
    if (!w.file) {
        std::fprintf(stderr, "generate_series: cannot create %s\n", path.c_str());
        return false;
    }
    w.buffer.reserve(2u << 20);
    std::string& out = w.buffer;

    append_int(out, o.nf, 0);
    out += ' ';
    append_int(out, o.nd, 0);
    out += '\n';
    // Grid extent and spacing, then the grid origin, the reference angle and the
    // spacing again, as the hindcast heads every file.
    out += "  ";
    append_int(out, 250, 3);
    out += "  ";
    append_int(out, 120, 3);
    append_fixed(out, 0.25, 10, 4);
    out += '\n';
    append_fixed(out, -81.5, 10, 4);
    append_fixed(out, 30.25, 10, 4);
    append_fixed(out, o.reference_angle, 10, 4);
    append_fixed(out, 0.25, 10, 4);
    out += '\n';
    for (std::size_t i = 0; i < f.size(); ++i) {
        out += ' ';
        append_fixed(out, f[i], 7, 5);
        if (i % 5 == 4 || i + 1 == f.size()) out += '\n';
    }
    if (f.empty()) out += '\n';

    const double hours = 6.0 * file_index;
    long long target_end = -1;
    std::vector<double> energy(f.size() * std::size_t(o.nd));
    for (const Station& s : order) {
        append_record(out, o, s, sea_state(o, s, hours, file_index), c.stamp(), f, widths, energy);
        if (target_end < 0 && s.i == o.target_i && s.j == o.target_j) target_end = w.offset();
        w.drain(false);
    }
    w.drain(true);
    if (std::fclose(w.file) != 0) {
        std::fprintf(stderr, "generate_series: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s %lld %lld\n", name.c_str(), w.written, target_end);
    return true;
}

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "generate_series: %s\n"
                 "usage: generate_series --out DIR --files N --stations N --frequencies NF\n"
                 "         --directions ND --start YYMMDDHH --target I J --target-at FRACTION\n"
                 "         --per-line K --seed S [--prefix TEXT] [--target-depth METRES]\n"
                 "         [--reference-angle DEGREES] [--values fixed|general|e17.8]\n",
                 problem);
    std::exit(2);
}

template <typename T>
T number(const char* text) {
    T value{};
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end) usage((std::string("not a number: ") + text).c_str());
    return value;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int a = 1; a < argc; ++a) {
        const std::string_view opt = argv[a];
        const auto next = [&]() -> const char* {
            if (a + 1 >= argc) usage((std::string(opt) + " needs a value").c_str());
            return argv[++a];
        };
        if (opt == "--out")
            o.out_dir = next();
        else if (opt == "--prefix")
            o.prefix = next();
        else if (opt == "--files")
            o.files = number<int>(next());
        else if (opt == "--stations")
            o.stations = number<int>(next());
        else if (opt == "--frequencies")
            o.nf = number<int>(next());
        else if (opt == "--directions")
            o.nd = number<int>(next());
        else if (opt == "--start")
            o.start = number<int>(next());
        else if (opt == "--target") {
            o.target_i = number<int>(next());
            o.target_j = number<int>(next());
        } else if (opt == "--target-at")
            o.target_at = number<double>(next());
        else if (opt == "--per-line")
            o.per_line = number<int>(next());
        else if (opt == "--seed")
            o.seed = number<std::uint64_t>(next());
        else if (opt == "--target-depth")
            o.target_depth = number<double>(next());
        else if (opt == "--reference-angle")
            o.reference_angle = number<double>(next());
        else if (opt == "--values")
            o.values = next();
        else if (opt == "--help" || opt == "-h")
            usage("writes a series of hindcast spectrum files");
        else
            usage((std::string("unknown option ") + std::string(opt)).c_str());
    }
    if (o.files < 1) usage("--files must be at least 1");
    if (o.stations < 1) usage("--stations must be at least 1");
    if (o.nf < 1 || o.nd < 1) usage("--frequencies and --directions must be at least 1");
    if (o.per_line < 1) usage("--per-line must be at least 1");
    if (!(o.target_at >= 0.0 && o.target_at <= 1.0)) usage("--target-at must lie in 0..1");
    if (o.values != "fixed" && o.values != "general" && o.values != "e17.8")
        usage("--values must be fixed, general or e17.8");
    if (!valid_start(o.start)) usage("--start must be a stamp yymmddhh");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);

    Calendar c;
    c.yy = o.start / 1000000;
    c.mm = o.start / 10000 % 100;
    c.dd = o.start / 100 % 100;
    c.hh = o.start % 100;
    c.century = c.yy >= 50 ? 19 : 20;

    std::vector<double> f(std::size_t(o.nf));
    for (int i = 0; i < o.nf; ++i) f[std::size_t(i)] = 0.04 * std::pow(1.1, i);
    // The spectra are scaled with the frequencies as the file shows them.
    for (auto& x : f) x = std::round(x * 1e5) / 1e5;
    const std::vector<double> widths = bin_widths(f);
    const std::vector<Station> order = station_order(o);

    for (int k = 0; k < o.files; ++k) {
        if (!write_file(o, c, k, order, f, widths)) return 1;
        c.advance(6);
    }
    return 0;
}
