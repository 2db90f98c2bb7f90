#pragma once
// What the fuzz targets share: the entry point's name, the fuzzed bytes as a stream, the
// checks beyond the sanitizers' and the rewritings of an input that must read the same.
//
// libFuzzer calls LLVMFuzzerTestOneInput. The replay test links all targets into one
// program, so there (STATIONSPEC_FUZZ_REPLAY) each entry point carries its target's name.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/failure.h"
#include "format/free_form.h"
#include "input/spectrum_file.h"
#include "io/line_source.h"

#ifdef STATIONSPEC_FUZZ_REPLAY
#define STATIONSPEC_FUZZ_TARGET(target) \
    extern "C" int target##_fuzz_one_input(const std::uint8_t* data, std::size_t size)
#else
#define STATIONSPEC_FUZZ_TARGET(target) \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif

namespace stationspec::fuzz {

// A read-only stream over the fuzzed bytes; nothing is copied and nothing touches the disk.
// An empty input is an empty stream.
inline std::FILE* open_bytes(const std::uint8_t* data, std::size_t size) {
    static char empty[1];
    void* bytes = size == 0 ? static_cast<void*>(empty) : const_cast<std::uint8_t*>(data);
    return fmemopen(bytes, size, "r");
}

// A file in memory that holds the latest input, opened by name as the run opens a file.
// The name is the one the file shows in /proc.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : descriptor_(::memfd_create(name, MFD_CLOEXEC)) {
        if (descriptor_ < 0) __builtin_trap();
    }
    ~MemoryFile() { ::close(descriptor_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The path by which the input is opened.
    std::string hold(const std::uint8_t* data, std::size_t size) const {
        if (::ftruncate(descriptor_, 0) != 0 || ::pwrite(descriptor_, data, size, 0) != ssize_t(size)) __builtin_trap();
        return "/proc/self/fd/" + std::to_string(descriptor_);
    }

private:
    int descriptor_;
};

// Line sources kept for every input, as the run keeps one for all its files: their block
// buffers are allocated once, not once per input (which would cost more than the reads).
// A target that compares two readers over the same bytes uses two.
inline io::LineSource& reused_source(int which = 0) {
    static io::LineSource sources[2];
    return sources[which];
}

// Known findings that a long campaign may look past once they are reported, so that they
// do not hide others: set STATIONSPEC_FUZZ_SKIP_KNOWN in the environment (fuzz/run.sh).
// Skipped then: inputs whose first line declares a grid the reader accepts but sizes its
// matrix far beyond (declares_vast_spectrum), and, in the whole run, a file left open
// (closed instead of failing the check).
inline bool skip_known() {
    static const bool skip = std::getenv("STATIONSPEC_FUZZ_SKIP_KNOWN") != nullptr;
    return skip;
}

// Whether the input's first line declares a grid that the reader accepts (at most 2^22
// values) but whose matrix it sizes far larger, keeping at least 50 rows and 400 columns:
// 4194304 by 1 takes 6.7 GB. Line 1 is read as the file reader reads it.
inline bool declares_vast_spectrum(const std::uint8_t* data, std::size_t size) {
    std::FILE* stream = open_bytes(data, size);
    if (stream == nullptr) return false;
    io::LineSource& source = reused_source();
    io::open_stream_source(source, stream, input::spectrum_channel, "line 1", false);
    std::int32_t nf = 0;
    std::int32_t nd = 0;
    const format::FreeFormItem counts[] = {format::integer_item(nf), format::integer_item(nd)};
    const bool read = format::read_free_form(source, counts, format::takes_end_of_file | format::takes_malformed) ==
                      format::ReadOutcome::read;
    io::close_source(source);
    std::fclose(stream);
    constexpr std::int64_t accepted = std::int64_t(1) << 22;
    const std::int64_t values = std::int64_t(std::max(nf, 0)) * std::int64_t(std::max(nd, 0));
    const std::int64_t cells = std::int64_t(std::max(nf, 50)) * std::int64_t(std::max(nd, 400));
    return read && nf <= accepted && nd <= accepted && values <= accepted && cells > 2 * accepted;
}

// A fault the sanitizers cannot see (a read that takes no line, a wrong line count) is
// made a crash, so that libFuzzer keeps the input; the replay test is told what failed.
inline void check(bool holds, const char* what) {
    if (holds) return;
#ifdef STATIONSPEC_FUZZ_REPLAY
    throw std::logic_error(what);
#else
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    __builtin_trap();
#endif
}

// Everything a sequence of reads gave, in a form that compares byte for byte.
struct Trace {
    std::vector<unsigned char> bytes;
    template <typename Value>
    void add(const Value& value) {
        const auto* first = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), first, first + sizeof value);
    }
    void add_text(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
};

// Inputs are far shorter than the line source's block (io::read_block_size), so on their own they
// never reach the refilling of its buffer in the middle of a line. An input whose first
// byte is 0x01 is therefore read with a blank line in front that puts its content (from
// its fourth byte on) the number of bytes given by its second and third byte, up to 4096,
// before the end of the first block. The blank line is one more line for every reader:
// a free-form read skips it, a column read takes it as a line of blanks.
inline std::vector<std::uint8_t> placed_for_reading(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || data[0] != 0x01) return {data, data + size};
    const std::size_t lead = (std::size_t(data[1]) | std::size_t(data[2]) << 8) % 4097;
    std::vector<std::uint8_t> placed(io::read_block_size - lead - 1, ' ');
    placed.push_back('\n');
    placed.insert(placed.end(), data + 3, data + size);
    return placed;
}

// The two rewritings of an input that every reader must read exactly as the input itself.

// Every line feed that has no carriage return before it is given one.
inline std::vector<std::uint8_t> with_crlf(const std::vector<std::uint8_t>& input) {
    std::vector<std::uint8_t> result;
    result.reserve(input.size() + input.size() / 8 + 1);
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\n' && (i == 0 || input[i - 1] != '\r')) result.push_back('\r');
        result.push_back(input[i]);
    }
    return result;
}

// Three blanks at the end of every line, before its CR LF or LF; a last line without a
// line feed gets them too (before its closing CR, if it has one).
inline std::vector<std::uint8_t> with_trailing_blanks(const std::vector<std::uint8_t>& input) {
    std::vector<std::uint8_t> result;
    result.reserve(input.size() + input.size() / 2 + 3);
    std::size_t line_start = 0;
    auto add_line = [&](std::size_t end, bool has_line_feed) {
        std::size_t content_end = end;
        // Only a CR just before the LF is part of the line end; one at the very end of the
        // input, with no LF after it, belongs to the last line.
        if (has_line_feed && content_end > line_start && input[content_end - 1] == '\r') --content_end;
        result.insert(result.end(), input.begin() + std::ptrdiff_t(line_start),
                      input.begin() + std::ptrdiff_t(content_end));
        result.insert(result.end(), 3, ' ');
        result.insert(result.end(), input.begin() + std::ptrdiff_t(content_end), input.begin() + std::ptrdiff_t(end));
        if (has_line_feed) result.push_back('\n');
    };
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\n') {
            add_line(i, true);
            line_start = i + 1;
        }
    }
    if (line_start < input.size()) add_line(input.size(), false);
    return result;
}

}  // namespace stationspec::fuzz
