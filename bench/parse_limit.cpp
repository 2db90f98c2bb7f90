// The practical parse limit for a station scan: reads the first BYTES bytes of each
// file through a large buffer and converts every blank- or comma-separated token with
// std::from_chars, as a conventional reader that converts every value would, and does
// nothing else with them.
//
//   bench_parse_limit [--repeat N] FILE BYTES [FILE BYTES ...]
//
// One warm-up pass, then N timed passes (default 5; 0 is one pass without a warm-up,
// for counting instructions); prints the bytes of one pass, the
// median seconds of a pass, the values converted and a checksum that keeps the
// conversions from being optimised away.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Part {
    std::string path;
    long long bytes = 0;
};

struct Tally {
    long long bytes = 0;
    long long values = 0;
    long long malformed = 0;
    double checksum = 0;
};

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t'; }

// One token: a number, or a repeat r*v that stands for r values v.
void convert(const char* first, const char* last, Tally& t) {
    const char* star = static_cast<const char*>(std::memchr(first, '*', std::size_t(last - first)));
    if (star) {
        int count = 0;
        const auto [p, ec] = std::from_chars(first, star, count);
        if (ec != std::errc() || p != star) ++t.malformed;
        first = star + 1;
        if (first == last) {
            t.values += count;
            return;
        }
        float value = 0;
        const auto [q, ec2] = std::from_chars(first, last, value);
        if (ec2 != std::errc() || q != last) ++t.malformed;
        t.values += count;
        t.checksum += double(count) * value;
        return;
    }
    float value = 0;
    const auto [p, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || p != last) ++t.malformed;
    ++t.values;
    t.checksum += value;
}

// Converts every complete token in [first, last); returns where an unfinished last
// token begins (last itself when the range ends on a separator or at_end is set).
const char* scan(const char* first, const char* last, bool at_end, Tally& t) {
    const char* p = first;
    while (true) {
        while (p != last && is_separator(*p)) ++p;
        if (p == last) return last;
        const char* token = p;
        while (p != last && !is_separator(*p)) ++p;
        if (p == last && !at_end) return token;
        convert(token, p, t);
    }
}

bool scan_file(const Part& part, std::vector<char>& buffer, Tally& t) {
    std::FILE* f = std::fopen(part.path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "bench_parse_limit: cannot open %s\n", part.path.c_str());
        return false;
    }
    long long left = part.bytes;
    std::size_t carry = 0;
    while (left > 0) {
        const std::size_t room = buffer.size() - carry;
        const std::size_t want = std::size_t(std::min<long long>(left, (long long)room));
        const std::size_t got = std::fread(buffer.data() + carry, 1, want, f);
        left -= (long long)got;
        const bool at_end = got == 0 || left == 0;
        const char* end = buffer.data() + carry + got;
        const char* rest = scan(buffer.data(), end, at_end, t);
        t.bytes += (long long)got;
        if (got == 0) break;
        carry = std::size_t(end - rest);
        std::memmove(buffer.data(), rest, carry);
    }
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    std::vector<Part> parts;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--repeat") == 0 && a + 1 < argc) {
            repeat = std::max(0, std::atoi(argv[++a]));
        } else if (a + 1 < argc) {
            parts.push_back({argv[a], std::atoll(argv[a + 1])});
            ++a;
        } else {
            std::fprintf(stderr, "usage: bench_parse_limit [--repeat N] FILE BYTES [FILE BYTES ...]\n");
            return 2;
        }
    }
    if (parts.empty()) {
        std::fprintf(stderr, "usage: bench_parse_limit [--repeat N] FILE BYTES [FILE BYTES ...]\n");
        return 2;
    }

    std::vector<char> buffer(std::size_t(1) << 20);
    std::vector<double> seconds;
    Tally last;
    // --repeat 0 is a single pass without a warm-up, for counting instructions.
    const int passes = repeat == 0 ? 1 : repeat + 1;
    for (int pass = 0; pass < passes; ++pass) {
        Tally t;
        const auto start = std::chrono::steady_clock::now();
        for (const Part& part : parts)
            if (!scan_file(part, buffer, t)) return 1;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (pass > 0 || passes == 1) seconds.push_back(took.count());
        last = t;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("bytes %lld seconds %.6f values %lld malformed %lld checksum %.6g\n", last.bytes,
                seconds[seconds.size() / 2], last.values, last.malformed, last.checksum);
    return 0;
}
