// The decoder alone: reads each file whole through io::CompressedReader into a
// 256 KiB block, as the line source does, and does nothing with the text.
//
//   bench_decompress [--repeat N] [--in-step] FILE...
//
// A compressed file is decoded ahead on the reader's thread, as the program reads it, or
// with --in-step on the calling thread alone.
// One warm-up pass, then N timed passes (default 5); prints the decompressed bytes of one
// pass, the median seconds of a pass and a checksum that keeps the reads from being
// optimised away. A file that cannot be opened or read ends it with status 1.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/decompress.h"

namespace {

struct Pass {
    long long bytes = 0;
    unsigned checksum = 0;
};

bool read_pass(const std::vector<std::string>& paths, stationspec::io::Decoding decoding, std::vector<char>& block,
               Pass& pass) {
    for (const std::string& path : paths) {
        stationspec::io::CompressedReader reader(path, decoding);
        if (!reader.is_open()) {
            std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), std::strerror(reader.open_error()));
            return false;
        }
        try {
            while (std::size_t got = reader.read(block.data(), block.size())) {
                pass.bytes += static_cast<long long>(got);
                pass.checksum += static_cast<unsigned char>(block[got - 1]);
            }
        } catch (const stationspec::io::ReadFailure& failure) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), failure.what());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    // Two jobs: the reader and the executor's one thread that decodes ahead.
    stationspec::core::Executor executor(2);
    stationspec::io::Decoding decoding = stationspec::io::Decoding::ahead(executor);
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--repeat" && i + 1 < argc) {
            const char* text = argv[++i];
            std::from_chars(text, text + std::strlen(text), repeat);
        } else if (argument == "--in-step") {
            decoding = stationspec::io::Decoding::in_step();
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.empty() || repeat < 1) {
        std::fprintf(stderr, "usage: bench_decompress [--repeat N] [--in-step] FILE...\n");
        return 2;
    }
    std::vector<char> block(256 * 1024);
    Pass warm_up;
    if (!read_pass(paths, decoding, block, warm_up)) return 1;
    std::vector<double> seconds;
    for (int i = 0; i < repeat; ++i) {
        Pass pass;
        auto start = std::chrono::steady_clock::now();
        if (!read_pass(paths, decoding, block, pass)) return 1;
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("bytes %lld seconds %.6f checksum %u\n", warm_up.bytes, seconds[seconds.size() / 2], warm_up.checksum);
    return 0;
}
