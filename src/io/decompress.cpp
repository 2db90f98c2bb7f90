#include "io/decompress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "io/decoder_libraries.h"

namespace stationspec::io {

namespace {

// The compressed bytes are read in blocks of this size; with the decoder's own window
// (32 KiB for gzip, at most 8 MiB for zstd) this is all a reader holds, whatever the file.
constexpr std::size_t input_block_size = 128 * 1024;

// 8 MiB: the largest window that zstd's ordinary levels (up to 19) write. A frame that
// needs more (written with --long or --ultra) is refused rather than held in memory.
[[maybe_unused]] constexpr int zstd_window_log_max = 23;

// The most memory the xz decoder may take: what the strongest preset (xz -9, a 64 MiB
// dictionary) needs, with room. A stream that needs more is refused rather than held.
[[maybe_unused]] constexpr std::uint64_t xz_memory_limit = std::uint64_t(80) << 20;

constexpr unsigned char gzip_magic[] = {0x1f, 0x8b};
constexpr unsigned char zstd_magic[] = {0x28, 0xb5, 0x2f, 0xfd};
// A zstd skippable frame (as pzstd writes before each frame): 50 to 5f, then 2a 4d 18.
constexpr unsigned char zstd_skippable_magic_tail[] = {0x2a, 0x4d, 0x18};
constexpr unsigned char xz_magic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char bzip2_magic[] = {'B', 'Z', 'h'};

// The most bytes any format's magic takes, which the first read tops up to.
constexpr std::size_t longest_magic = 6;

// Formats this build has no decoder for, told by their first bytes so that a message can
// name them rather than read them as text.
struct ForeignFormat {
    const char* name;
    std::string_view magic;
};
constexpr ForeignFormat foreign_formats[] = {
    {"lz4", std::string_view("\x04\x22\x4d\x18", 4)}, {"lzip", std::string_view("LZIP", 4)},
    {"lzma", std::string_view("\x5d\x00\x00", 3)},    {"compress (.Z)", std::string_view("\x1f\x9d", 2)},
    {"zip", std::string_view("PK\x03\x04", 4)},       {"7z", std::string_view("7z\xbc\xaf\x27\x1c", 6)},
};

// The compressed formats this build reads, for the message about one it does not.
std::string formats_read() {
    std::string list;
    [[maybe_unused]] const auto add = [&](const char* name) { list += list.empty() ? name : std::string(", ") + name; };
#if STATIONSPEC_GZIP
    add("gzip");
#endif
#if STATIONSPEC_ZSTD
    add("zstd");
#endif
#if STATIONSPEC_XZ
    add("xz");
#endif
#if STATIONSPEC_BZIP2
    add("bzip2");
#endif
    return list.empty() ? "no compressed files" : list;
}

std::string format_not_read(std::string_view name) {
    return std::string(name) + "-compressed file; this build reads " + formats_read();
}

[[noreturn]] void fail_reading(int error) {
    throw ReadFailure("read error (" + std::string(std::strerror(error)) + ")", error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (descriptor_ >= 0) ::close(descriptor_);
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    int get() const { return descriptor_; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // Reads at most capacity bytes; 0 at the end of the file; -1 with errno set on failure.
    ssize_t read(void* destination, std::size_t capacity) const {
        for (;;) {
            ssize_t got = ::read(descriptor_, destination, capacity);
            if (got >= 0 || errno != EINTR) return got;
        }
    }

private:
    int descriptor_;
};

// The first read of a file: enough to tell every format by its first bytes, and no more,
// so that plain text is read straight into its reader's buffer from the next read on.
constexpr std::size_t first_look_size = 4096;

// Bytes that are always read into before they are read, so taken without being cleared: a
// compressed file's 128 KiB block is touched only as far as the file fills it.
class ByteBlock {
public:
    explicit ByteBlock(std::size_t size) : bytes_(std::make_unique_for_overwrite<unsigned char[]>(size)), size_(size) {}
    unsigned char* data() { return bytes_.get(); }
    const unsigned char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    unsigned char operator[](std::size_t at) const { return bytes_[at]; }
    // Larger, with the bytes up to used kept.
    void grow(std::size_t size, std::size_t used) {
        if (size <= size_) return;
        auto larger = std::make_unique_for_overwrite<unsigned char[]>(size);
        std::memcpy(larger.get(), bytes_.get(), used);
        bytes_ = std::move(larger);
        size_ = size;
    }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_;
};

// The file's unread compressed bytes, block[begin, end).
struct InputBlock {
    ByteBlock block = ByteBlock(first_look_size);
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_end_of_file = false;

    std::size_t unread() const { return end - begin; }

    // Moves the unread bytes to the front and reads behind them; the count read.
    std::size_t refill(const FileDescriptor& file) {
        if (at_end_of_file) return 0;
        std::size_t kept = unread();
        if (kept > 0 && begin > 0) std::memmove(block.data(), block.data() + begin, kept);
        begin = 0;
        end = kept;
        if (end == block.size()) return 0;
        ssize_t got = file.read(block.data() + end, block.size() - end);
        if (got < 0) fail_reading(errno);
        if (got == 0) at_end_of_file = true;
        end += std::size_t(got);
        return std::size_t(got);
    }
};

// A file that is not a regular one, as a message names it.
std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

bool starts_with(const InputBlock& input, const unsigned char* magic, std::size_t length) {
    return input.unread() >= length && std::memcmp(input.block.data() + input.begin, magic, length) == 0;
}

bool starts_with(const InputBlock& input, std::string_view magic) {
    return starts_with(input, reinterpret_cast<const unsigned char*>(magic.data()), magic.size());
}

bool starts_zstd(const InputBlock& input) {
    if (starts_with(input, zstd_magic, sizeof zstd_magic)) return true;
    const unsigned char* first = input.block.data() + input.begin;
    return input.unread() >= 4 && (first[0] & 0xf0) == 0x50 &&
           std::memcmp(first + 1, zstd_skippable_magic_tail, sizeof zstd_skippable_magic_tail) == 0;
}

bool starts_bzip2(const InputBlock& input) {
    return starts_with(input, bzip2_magic, sizeof bzip2_magic) && input.unread() >= 4 &&
           input.block[input.begin + 3] >= '1' && input.block[input.begin + 3] <= '9';
}

}  // namespace

class CompressedReader::Decoder {
public:
    Decoder() = default;
    virtual ~Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // As CompressedReader::read, with capacity above 0.
    virtual std::size_t read(char* destination, std::size_t capacity) = 0;
    // As CompressedReader::plain_file_descriptor.
    virtual int plain_file_descriptor() const noexcept { return -1; }
};

namespace {

// A decoder that reads the file itself, starting with the bytes that told the format.
class FileDecoder : public CompressedReader::Decoder {
public:
    FileDecoder(FileDescriptor file, InputBlock first_bytes) : file_(std::move(file)), input_(std::move(first_bytes)) {}

protected:
    FileDescriptor file_;
    InputBlock input_;
};

// Plain text: the bytes read to tell the format are handed out first, then the file is
// read straight into the caller's buffer. The first read hands out as much as a whole
// block would have held, so that the reads that follow fall where they always fell.
class PlainDecoder final : public FileDecoder {
public:
    PlainDecoder(FileDescriptor file, InputBlock first_bytes, bool regular)
        : FileDecoder(std::move(file), std::move(first_bytes)), regular_(regular) {}

    int plain_file_descriptor() const noexcept override { return regular_ ? file_.get() : -1; }

    std::size_t read(char* destination, std::size_t capacity) override {
        if (input_.unread() > 0) {
            std::size_t count = std::min(capacity, input_.unread());
            std::memcpy(destination, input_.block.data() + input_.begin, count);
            input_.begin += count;
            const bool first = input_.begin == count;
            const std::size_t block_rest = std::min(capacity, input_block_size) - count;
            if (first && input_.unread() == 0 && !input_.at_end_of_file && block_rest > 0) {
                const ssize_t got = file_.read(destination + count, block_rest);
                if (got < 0) fail_reading(errno);
                if (got == 0) input_.at_end_of_file = true;
                count += std::size_t(got);
            }
            return count;
        }
        if (input_.at_end_of_file) return 0;
        ssize_t got = file_.read(destination, capacity);
        if (got < 0) fail_reading(errno);
        if (got == 0) input_.at_end_of_file = true;
        return std::size_t(got);
    }

private:
    bool regular_;  // a pipe or a device gives its bytes once
};

// A format whose decoder this build was made without: the first read says so.
class MissingDecoder final : public CompressedReader::Decoder {
public:
    explicit MissingDecoder(std::string reason) : reason_(std::move(reason)) {}
    std::size_t read(char*, std::size_t) override { throw ReadFailure(reason_, 0); }

private:
    std::string reason_;
};

#if STATIONSPEC_GZIP
[[noreturn]] void fail_gzip(const std::string& reason) { throw ReadFailure("corrupt gzip data: " + reason, 0); }

[[noreturn]] void gzip_cut_short() { throw ReadFailure("the gzip stream is cut short", 0); }

// Zero bytes after the last member, up to the end of the file, are padding (a tape's or a
// block device's last block), which gzip passes over too; anything after zeros is not.
void pass_gzip_zero_padding(InputBlock& input, const FileDescriptor& file) {
    for (;;) {
        const unsigned char* first = input.block.data() + input.begin;
        if (std::any_of(first, first + input.unread(), [](unsigned char byte) { return byte != 0; })) {
            fail_gzip("bytes other than zeros after the zero padding that follows the last member");
        }
        input.begin = input.end;
        if (input.refill(file) == 0) return;
    }
}
#endif

#if STATIONSPEC_GZIP_ISAL
std::string isal_reason(int code) {
    switch (code) {
        case ISAL_INVALID_BLOCK:
            return "invalid block";
        case ISAL_INVALID_SYMBOL:
            return "invalid code";
        case ISAL_INVALID_LOOKBACK:
            return "distance too far back";
        case ISAL_INVALID_WRAPPER:
            return "invalid header";
        case ISAL_UNSUPPORTED_METHOD:
            return "unknown compression method";
        case ISAL_INCORRECT_CHECKSUM:
            return "checksum mismatch";
        case ISAL_NEED_DICT:
            return "needs a preset dictionary";
        default:
            return "decoder error " + std::to_string(code);
    }
}

// gzip through ISA-L's inflate, which checks each member's header and CRC; a member that
// ends is followed by the next one, if any, as gzip itself does.
class IsalGzipDecoder final : public FileDecoder {
public:
    IsalGzipDecoder(const IsalCalls& isal, FileDescriptor file, InputBlock first_bytes)
        : FileDecoder(std::move(file), std::move(first_bytes)),
          isal_(isal),
          state_(std::make_unique_for_overwrite<inflate_state>()) {
        start_member();
    }

    std::size_t read(char* destination, std::size_t capacity) override {
        capacity = std::min<std::size_t>(capacity, std::numeric_limits<std::uint32_t>::max());
        if (capacity == 0) return 0;
        for (;;) {
            if (state_->block_state == ISAL_BLOCK_FINISH) {
                if (input_.unread() == 0) input_.refill(file_);
                if (input_.unread() == 0) return 0;
                if (input_.block[input_.begin] == 0) {
                    pass_gzip_zero_padding(input_, file_);
                    return 0;
                }
                start_member();
            }
            if (input_.unread() == 0) input_.refill(file_);
            unsigned char* first_in = input_.block.data() + input_.begin;
            state_->next_in = first_in;
            state_->avail_in = std::uint32_t(input_.unread());
            state_->next_out = reinterpret_cast<std::uint8_t*>(destination);
            state_->avail_out = std::uint32_t(capacity);
            int code = isal_.inflate(state_.get());
            if (code < 0 || code == ISAL_NEED_DICT) fail_gzip(isal_reason(code));
            std::size_t consumed = std::size_t(state_->next_in - first_in);
            input_.begin += consumed;
            std::size_t produced = capacity - state_->avail_out;
            if (produced > 0) return produced;
            if (state_->block_state == ISAL_BLOCK_FINISH) continue;
            if (input_.unread() == 0 && input_.at_end_of_file) gzip_cut_short();
            // Nothing taken and nothing given: the decoder waits for bytes the file lacks.
            if (consumed == 0 && input_.refill(file_) == 0) gzip_cut_short();
        }
    }

private:
    // The state's 85 KiB are not cleared first: isal_inflate_init sets every field that
    // inflating reads, and the buffers in it are written before they are read.
    void start_member() {
        isal_.inflate_init(state_.get());
        state_->crc_flag = ISAL_GZIP;
    }

    const IsalCalls& isal_;
    std::unique_ptr<inflate_state> state_;
};
#endif

#if STATIONSPEC_GZIP_ZLIB
// zlib's messages in the words the ISA-L decoder's failures use, so that a damaged file
// is told alike whichever decoder the build has.
std::string zlib_reason(const z_stream& stream, int code) {
    const std::string message = stream.msg != nullptr ? stream.msg : "";
    if (message == "incorrect data check" || message == "incorrect length check") return "checksum mismatch";
    if (message == "incorrect header check") return "invalid header";
    if (message == "invalid distance too far back") return "distance too far back";
    if (!message.empty()) return message;
    if (code == Z_NEED_DICT) return "needs a preset dictionary";
    return "decoder error " + std::to_string(code);
}

// gzip through zlib's inflate, for a build without ISA-L (slower, the same text and the
// same failures): a member that ends is followed by the next one, if any.
class ZlibGzipDecoder final : public FileDecoder {
public:
    ZlibGzipDecoder(const ZlibCalls& zlib, FileDescriptor file, InputBlock first_bytes)
        : FileDecoder(std::move(file), std::move(first_bytes)), zlib_(zlib), stream_(std::make_unique<z_stream>()) {
        // 16 + 15: a gzip wrapper around a window of up to 32 KiB (what inflateInit2 asks).
        if (zlib_.inflate_init(stream_.get(), 16 + MAX_WBITS, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~ZlibGzipDecoder() override { zlib_.inflate_end(stream_.get()); }
    ZlibGzipDecoder(const ZlibGzipDecoder&) = delete;
    ZlibGzipDecoder& operator=(const ZlibGzipDecoder&) = delete;

    std::size_t read(char* destination, std::size_t capacity) override {
        capacity = std::min<std::size_t>(capacity, std::numeric_limits<uInt>::max());
        if (capacity == 0) return 0;
        for (;;) {
            if (member_ended_) {
                if (input_.unread() == 0) input_.refill(file_);
                if (input_.unread() == 0) return 0;
                if (input_.block[input_.begin] == 0) {
                    pass_gzip_zero_padding(input_, file_);
                    return 0;
                }
                zlib_.inflate_reset(stream_.get());
                member_ended_ = false;
            }
            if (input_.unread() == 0) input_.refill(file_);
            unsigned char* first_in = input_.block.data() + input_.begin;
            stream_->next_in = first_in;
            stream_->avail_in = uInt(input_.unread());
            stream_->next_out = reinterpret_cast<Bytef*>(destination);
            stream_->avail_out = uInt(capacity);
            const int code = zlib_.inflate(stream_.get(), Z_NO_FLUSH);
            if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) fail_gzip(zlib_reason(*stream_, code));
            const std::size_t consumed = std::size_t(stream_->next_in - first_in);
            input_.begin += consumed;
            member_ended_ = code == Z_STREAM_END;
            const std::size_t produced = capacity - stream_->avail_out;
            if (produced > 0) return produced;
            if (member_ended_) continue;
            if (input_.unread() == 0 && input_.at_end_of_file) gzip_cut_short();
            // Nothing taken and nothing given: the decoder waits for bytes the file lacks.
            if (consumed == 0 && input_.refill(file_) == 0) gzip_cut_short();
        }
    }

private:
    const ZlibCalls& zlib_;
    std::unique_ptr<z_stream> stream_;
    bool member_ended_ = false;
};
#endif

#if STATIONSPEC_GZIP
// The calls of the gzip decoder a file is read with: ISA-L's where the build has it and it
// opens, zlib's where it does not (the same text, more slowly). A build with both takes
// zlib's where asked to, so that the tests read every gzip file through each one. Neither
// set when no library opens, with what is missing.
struct GzipCalls {
#if STATIONSPEC_GZIP_ISAL
    const IsalCalls* isal = nullptr;
#endif
#if STATIONSPEC_GZIP_ZLIB
    const ZlibCalls* zlib = nullptr;
#endif
    std::string missing;
};

GzipCalls gzip_calls([[maybe_unused]] GzipInflate inflate) {
    GzipCalls calls;
#if STATIONSPEC_GZIP_ISAL
#if STATIONSPEC_GZIP_ZLIB
    if (inflate != GzipInflate::zlib)
#endif
    {
        const LibraryCalls<IsalCalls>& isal = isal_library();
        if (isal.calls) {
            calls.isal = &*isal.calls;
            return calls;
        }
        calls.missing = isal.missing;
    }
#endif
#if STATIONSPEC_GZIP_ZLIB
    const LibraryCalls<ZlibCalls>& zlib = zlib_library();
    if (zlib.calls) {
        calls.zlib = &*zlib.calls;
        return calls;
    }
    calls.missing += (calls.missing.empty() ? "" : "; ") + zlib.missing;
#endif
    return calls;
}
#endif

// A compressed file whose decoder library cannot be opened: its first read says what is
// missing, as it would for a build made without that decoder. missing names each library
// tried, separated by "; ".
[[maybe_unused]] std::unique_ptr<CompressedReader::Decoder> library_missing(std::string_view format,
                                                                            const std::string& missing) {
    const bool several = missing.find("; ") != std::string::npos;
    return std::make_unique<MissingDecoder>("the file is " + std::string(format) + "-compressed, and the " +
                                            (several ? "libraries that decode it" : "library that decodes it") +
                                            " cannot be opened (" + missing + ")");
}

#if STATIONSPEC_ZSTD
struct ZstdStreamFree {
    decltype(&::ZSTD_freeDStream) free_stream;
    void operator()(ZSTD_DStream* stream) const { free_stream(stream); }
};

// zstd through libzstd's streaming decoder, which goes on from one frame to the next.
class ZstdDecoder final : public FileDecoder {
public:
    ZstdDecoder(const ZstdCalls& zstd, FileDescriptor file, InputBlock first_bytes)
        : FileDecoder(std::move(file), std::move(first_bytes)),
          zstd_(zstd),
          stream_(zstd.create_stream(), ZstdStreamFree{zstd.free_stream}) {
        if (!stream_) throw std::bad_alloc();
        zstd_.set_parameter(stream_.get(), ZSTD_d_windowLogMax, zstd_window_log_max);
    }

    std::size_t read(char* destination, std::size_t capacity) override {
        if (capacity == 0) return 0;
        for (;;) {
            if (input_.unread() == 0) input_.refill(file_);
            ZSTD_inBuffer in{input_.block.data() + input_.begin, input_.unread(), 0};
            ZSTD_outBuffer out{destination, capacity, 0};
            std::size_t hint = zstd_.decompress_stream(stream_.get(), &out, &in);
            if (zstd_.is_error(hint)) {
                if (zstd_.error_code(hint) == ZSTD_error_frameParameter_windowTooLarge) {
                    throw ReadFailure("the zstd data needs a window larger than 8 MiB", 0);
                }
                throw ReadFailure("corrupt zstd data: " + std::string(zstd_.error_name(hint)), 0);
            }
            input_.begin += in.pos;
            // 0 once a frame is whole and all its text handed out; a call that took and
            // gave nothing (past a frame's end) leaves the state as it was.
            if (in.pos > 0 || out.pos > 0) inside_frame_ = hint != 0;
            if (out.pos > 0) return out.pos;
            if (input_.unread() == 0 && input_.at_end_of_file) {
                if (inside_frame_) throw ReadFailure("the zstd stream is cut short", 0);
                return 0;
            }
        }
    }

private:
    const ZstdCalls& zstd_;
    std::unique_ptr<ZSTD_DStream, ZstdStreamFree> stream_;
    bool inside_frame_ = true;
};
#endif

#if STATIONSPEC_XZ
std::string lzma_reason(lzma_ret code) {
    switch (code) {
        case LZMA_FORMAT_ERROR:
            return "not in the xz format";
        case LZMA_OPTIONS_ERROR:
            return "unsupported options";
        case LZMA_DATA_ERROR:
            return "compressed data is corrupt";
        case LZMA_UNSUPPORTED_CHECK:
            return "unsupported integrity check";
        default:
            return "decoder error " + std::to_string(int(code));
    }
}

// xz through liblzma's stream decoder, which checks each block and goes on from one
// stream to the next (and over the zero padding between streams), as xz itself does.
class XzDecoder final : public FileDecoder {
public:
    XzDecoder(const XzCalls& xz, FileDescriptor file, InputBlock first_bytes)
        : FileDecoder(std::move(file), std::move(first_bytes)), xz_(xz) {
        const lzma_ret code = xz_.stream_decoder(&stream_, xz_memory_limit, LZMA_CONCATENATED);
        if (code == LZMA_MEM_ERROR) throw std::bad_alloc();
        if (code != LZMA_OK) throw ReadFailure("corrupt xz data: " + lzma_reason(code), 0);
    }
    ~XzDecoder() override { xz_.end(&stream_); }
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;

    std::size_t read(char* destination, std::size_t capacity) override {
        if (finished_) return 0;
        for (;;) {
            if (input_.unread() == 0) input_.refill(file_);
            const std::size_t offered = input_.unread();
            stream_.next_in = input_.block.data() + input_.begin;
            stream_.avail_in = offered;
            stream_.next_out = reinterpret_cast<std::uint8_t*>(destination);
            stream_.avail_out = capacity;
            // Every byte the file has left is offered: at its end, the decoder is told so.
            const lzma_ret code = xz_.code(&stream_, input_.at_end_of_file ? LZMA_FINISH : LZMA_RUN);
            input_.begin += offered - stream_.avail_in;
            const std::size_t produced = capacity - stream_.avail_out;
            if (code == LZMA_STREAM_END) {
                finished_ = true;
                return produced;
            }
            if (code == LZMA_BUF_ERROR) throw ReadFailure("the xz stream is cut short", 0);
            if (code == LZMA_MEMLIMIT_ERROR) throw ReadFailure("the xz data needs more than 80 MiB to decode", 0);
            if (code == LZMA_MEM_ERROR) throw std::bad_alloc();
            if (code != LZMA_OK) throw ReadFailure("corrupt xz data: " + lzma_reason(code), 0);
            if (produced > 0) return produced;
            if (offered == stream_.avail_in && input_.refill(file_) == 0 && !input_.at_end_of_file) {
                throw ReadFailure("corrupt xz data: the decoder takes no more bytes", 0);
            }
        }
    }

private:
    const XzCalls& xz_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool finished_ = false;
};
#endif

#if STATIONSPEC_BZIP2
[[noreturn]] void fail_bzip2(int code) {
    switch (code) {
        case BZ_DATA_ERROR:
            throw ReadFailure("corrupt bzip2 data: data integrity error", 0);
        case BZ_DATA_ERROR_MAGIC:
            throw ReadFailure("corrupt bzip2 data: not a bzip2 stream", 0);
        case BZ_MEM_ERROR:
            throw std::bad_alloc();
        default:
            throw ReadFailure("corrupt bzip2 data: decoder error " + std::to_string(code), 0);
    }
}

// bzip2 through libbz2; a stream that ends is followed by the next one, if any, as
// bzip2 itself does (pbzip2 and lbzip2 write one stream after another).
class Bzip2Decoder final : public FileDecoder {
public:
    Bzip2Decoder(const Bzip2Calls& bzip2, FileDescriptor file, InputBlock first_bytes)
        : FileDecoder(std::move(file), std::move(first_bytes)), bzip2_(bzip2) {
        start_stream();
    }
    ~Bzip2Decoder() override {
        if (started_) bzip2_.decompress_end(&stream_);
    }
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

    std::size_t read(char* destination, std::size_t capacity) override {
        capacity = std::min<std::size_t>(capacity, std::numeric_limits<unsigned>::max());
        for (;;) {
            if (stream_ended_) {
                while (input_.unread() < 4 && input_.refill(file_) > 0) {
                }
                if (input_.unread() == 0) return 0;
                if (!starts_bzip2(input_)) {
                    throw ReadFailure("corrupt bzip2 data: bytes after the last stream that start no stream", 0);
                }
                start_stream();
            }
            if (input_.unread() == 0) input_.refill(file_);
            const std::size_t offered = std::min<std::size_t>(input_.unread(), std::numeric_limits<unsigned>::max());
            stream_.next_in = reinterpret_cast<char*>(input_.block.data() + input_.begin);
            stream_.avail_in = unsigned(offered);
            stream_.next_out = destination;
            stream_.avail_out = unsigned(capacity);
            const int code = bzip2_.decompress(&stream_);
            const std::size_t consumed = offered - stream_.avail_in;
            input_.begin += consumed;
            const std::size_t produced = capacity - stream_.avail_out;
            if (code == BZ_STREAM_END) {
                stream_ended_ = true;
                if (produced > 0) return produced;
                continue;
            }
            if (code != BZ_OK) fail_bzip2(code);
            if (produced > 0) return produced;
            if (input_.unread() == 0 && input_.at_end_of_file) cut_short();
            // Nothing taken and nothing given: the decoder waits for bytes the file lacks.
            if (consumed == 0 && input_.refill(file_) == 0) cut_short();
        }
    }

private:
    void start_stream() {
        if (started_) bzip2_.decompress_end(&stream_);
        started_ = false;
        stream_ = bz_stream{};
        const int code = bzip2_.decompress_init(&stream_, 0, 0);
        if (code != BZ_OK) fail_bzip2(code);
        started_ = true;
        stream_ended_ = false;
    }

    [[noreturn]] static void cut_short() { throw ReadFailure("the bzip2 stream is cut short", 0); }

    const Bzip2Calls& bzip2_;
    bz_stream stream_{};
    bool started_ = false;
    bool stream_ended_ = false;
};
#endif

// Hands out a compressed file's text through a small ring of blocks, in order. Each block
// is filled by as many calls of the decoder as it takes; a failure of the decoder comes
// after the text of the calls before it, whoever fills the blocks, so a failure meets the
// caller at the same point of the text however the caller sizes its reads.
//
// Decoding ahead, a thread of the run's executor fills the blocks while the caller works
// through the text already handed out. Destruction stops it at once: a file left at its
// station is decoded at most the ring ahead of where it was left. In step (no thread was
// idle, or the run has one job), the caller's read fills the next block itself when the
// ring is empty.
class DecodeAhead final : public CompressedReader::Decoder {
public:
    DecodeAhead(std::unique_ptr<CompressedReader::Decoder> decoder, Decoding decoding) : decoder_(std::move(decoder)) {
        if (decoding.executor == nullptr) return;
        // Set before the thread is asked for, since it may start decoding at once; the
        // caller's reads start only after this returns.
        in_step_ = false;
        decoding_ = true;
        const bool handed = decoding.executor->try_run([this] {
            decode(stop_.get_token());
            const std::lock_guard lock(mutex_);
            decoding_ = false;
            ended_.notify_all();
        });
        if (!handed) {
            in_step_ = true;
            decoding_ = false;
        }
    }

    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    ~DecodeAhead() override {
        stop_.request_stop();
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return !decoding_; });
    }

    std::size_t read(char* destination, std::size_t capacity) override {
        std::size_t copied = 0;
        while (copied < capacity) {
            {
                std::unique_lock lock(mutex_);
                if (in_step_ && filled_ == 0 && !finished_) {
                    lock.unlock();
                    fill(ring_[head_], std::stop_token());
                    lock.lock();
                }
                // Once some text is copied, the call returns rather than wait for more.
                if (copied == 0) ready_.wait(lock, [this] { return filled_ > 0 || finished_; });
                if (filled_ == 0) {
                    if (copied > 0 || !failure_) return copied;
                    std::rethrow_exception(failure_);
                }
            }
            const Block& block = ring_[head_];
            std::size_t count = std::min(capacity - copied, block.size - offset_);
            std::memcpy(destination + copied, block.text.get() + offset_, count);
            copied += count;
            offset_ += count;
            if (offset_ == block.size) {
                offset_ = 0;
                head_ = (head_ + 1) % ring_blocks;
                {
                    std::lock_guard lock(mutex_);
                    --filled_;
                }
                room_.notify_one();
            }
        }
        return copied;
    }

private:
    static constexpr std::size_t ring_blocks = 3;
    static constexpr std::size_t ring_block_size = 256 * 1024;

    // A block's memory is taken when it is first filled, and not cleared: a file whose text
    // fits in one block (a time step of a few hundred stations) touches one block alone.
    struct Block {
        std::unique_ptr<char[]> text;
        std::size_t size = 0;
    };

    void decode(const std::stop_token& stop) {
        std::size_t tail = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (!room_.wait(lock, stop, [this] { return filled_ < ring_blocks; })) return;
            }
            if (!fill(ring_[tail], stop)) return;
            tail = (tail + 1) % ring_blocks;
        }
    }

    // Fills block and puts it in the ring behind the filled ones; false once there is
    // nothing more to fill: the text ended, the decoder failed, or stop was requested.
    bool fill(Block& block, const std::stop_token& stop) {
        block.size = 0;
        bool at_end = false;
        std::exception_ptr failure;
        try {
            if (!block.text) block.text = std::make_unique_for_overwrite<char[]>(ring_block_size);
            while (block.size < ring_block_size && !stop.stop_requested()) {
                std::size_t got = decoder_->read(block.text.get() + block.size, ring_block_size - block.size);
                if (got == 0) {
                    at_end = true;
                    break;
                }
                block.size += got;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (stop.stop_requested()) return false;
        const bool finished = at_end || failure;
        {
            std::lock_guard lock(mutex_);
            if (block.size > 0) ++filled_;
            finished_ = finished;
            failure_ = failure;
        }
        ready_.notify_one();
        return !finished;
    }

    // Used by whoever fills the blocks, never by both.
    std::unique_ptr<CompressedReader::Decoder> decoder_;
    bool in_step_ = true;

    // The ring: blocks [head_, head_ + filled_) hold text not yet handed out, in order.
    // The filler writes the block after them while there is room, the caller reads the
    // block at head_ from offset_; each touches its own blocks alone.
    std::array<Block, ring_blocks> ring_;
    std::size_t head_ = 0;    // the caller's
    std::size_t offset_ = 0;  // the caller's
    std::mutex mutex_;
    std::condition_variable ready_;     // a block filled, or the text finished
    std::condition_variable_any room_;  // a block handed out
    std::size_t filled_ = 0;            // under mutex_, as are the two below
    bool finished_ = false;             // no block follows the filled ones
    std::exception_ptr failure_;        // why: after the filled blocks, the decoder failed

    // The executor's thread decoding ahead, stopped and waited for by the destructor.
    std::stop_source stop_;
    std::condition_variable ended_;  // decoding_ turned false
    bool decoding_ = false;          // under mutex_ once the thread is handed the work
};
}  // namespace

CompressedReader::CompressedReader(const std::string& path, Decoding decoding, FileKinds kinds) {
    // Opened without blocking, so that a FIFO is looked at before anything waits on it.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        open_error_ = errno;
        return;
    }
    FileDescriptor file(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        open_error_ = errno;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        if (kinds == FileKinds::regular_only) {
            not_read_kind_ = kind_of(status.st_mode);
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            open_error_ = EISDIR;
            return;
        }
        if (S_ISFIFO(status.st_mode)) {
            // A FIFO named on purpose: its reader waits for a writer, as the user means it to.
            descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0) {
                open_error_ = errno;
                return;
            }
            file = FileDescriptor(descriptor);
        }
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    InputBlock first_bytes;
    // A decoder refills the block it is handed in whole blocks.
    const auto whole_block = [&] { first_bytes.block.grow(input_block_size, first_bytes.end); };
    // A compressed file's decoder, ahead or in step as asked.
    [[maybe_unused]] const auto decode = [&](std::unique_ptr<Decoder> decoder) -> std::unique_ptr<Decoder> {
        return std::make_unique<DecodeAhead>(std::move(decoder), decoding);
    };
    // The first block tells the format; a name that opens but cannot be read is a file
    // that cannot be opened.
    ssize_t got = file.read(first_bytes.block.data(), first_bytes.block.size());
    if (got < 0 && errno == EISDIR) {
        open_error_ = errno;
        return;
    }
    if (got < 0) fail_reading(errno);
    first_bytes.end = std::size_t(got);
    first_bytes.at_end_of_file = got == 0;
    // A short first read proves nothing about the rest: top up until the magic fits.
    while (!first_bytes.at_end_of_file && first_bytes.end < longest_magic) {
        got = file.read(first_bytes.block.data() + first_bytes.end, first_bytes.block.size() - first_bytes.end);
        if (got < 0) fail_reading(errno);
        first_bytes.at_end_of_file = got == 0;
        first_bytes.end += std::size_t(got);
    }
    if (starts_with(first_bytes, gzip_magic, sizeof gzip_magic)) {
        format_ = StoredFormat::gzip;
        whole_block();
#if STATIONSPEC_GZIP
        const GzipCalls gzip = gzip_calls(decoding.gzip);
#if STATIONSPEC_GZIP_ISAL
        if (gzip.isal != nullptr) {
            decoder_ = decode(std::make_unique<IsalGzipDecoder>(*gzip.isal, std::move(file), std::move(first_bytes)));
        }
#endif
#if STATIONSPEC_GZIP_ZLIB
        if (gzip.zlib != nullptr) {
            decoder_ = decode(std::make_unique<ZlibGzipDecoder>(*gzip.zlib, std::move(file), std::move(first_bytes)));
        }
#endif
        if (!decoder_) decoder_ = library_missing("gzip", gzip.missing);
#else
        decoder_ = std::make_unique<MissingDecoder>(
            "the file is gzip-compressed, and this build reads no gzip files (it was built without libisal and zlib)");
#endif
    } else if (starts_zstd(first_bytes)) {
        format_ = StoredFormat::zstd;
        whole_block();
#if STATIONSPEC_ZSTD
        const LibraryCalls<ZstdCalls>& zstd = zstd_library();
        decoder_ = zstd.calls
                       ? decode(std::make_unique<ZstdDecoder>(*zstd.calls, std::move(file), std::move(first_bytes)))
                       : library_missing("zstd", zstd.missing);
#else
        decoder_ = std::make_unique<MissingDecoder>(
            "the file is zstd-compressed, and this build reads no zstd files (it was built without libzstd)");
#endif
    } else if (starts_with(first_bytes, xz_magic, sizeof xz_magic)) {
        format_ = StoredFormat::xz;
        whole_block();
#if STATIONSPEC_XZ
        const LibraryCalls<XzCalls>& xz = xz_library();
        decoder_ = xz.calls ? decode(std::make_unique<XzDecoder>(*xz.calls, std::move(file), std::move(first_bytes)))
                            : library_missing("xz", xz.missing);
#else
        decoder_ = std::make_unique<MissingDecoder>(format_not_read("xz") + " (it was built without liblzma)");
#endif
    } else if (starts_bzip2(first_bytes)) {
        format_ = StoredFormat::bzip2;
        whole_block();
#if STATIONSPEC_BZIP2
        const LibraryCalls<Bzip2Calls>& bzip2 = bzip2_library();
        decoder_ = bzip2.calls
                       ? decode(std::make_unique<Bzip2Decoder>(*bzip2.calls, std::move(file), std::move(first_bytes)))
                       : library_missing("bzip2", bzip2.missing);
#else
        decoder_ = std::make_unique<MissingDecoder>(format_not_read("bzip2") + " (it was built without libbz2)");
#endif
    } else if (const auto foreign =
                   std::find_if(std::begin(foreign_formats), std::end(foreign_formats),
                                [&](const ForeignFormat& format) { return starts_with(first_bytes, format.magic); });
               foreign != std::end(foreign_formats)) {
        format_ = StoredFormat::other;
        decoder_ = std::make_unique<MissingDecoder>(format_not_read(foreign->name));
    } else {
        decoder_ = std::make_unique<PlainDecoder>(std::move(file), std::move(first_bytes), S_ISREG(status.st_mode));
    }
}

CompressedReader::~CompressedReader() = default;
CompressedReader::CompressedReader(CompressedReader&& other) noexcept = default;
CompressedReader& CompressedReader::operator=(CompressedReader&& other) noexcept = default;

int CompressedReader::plain_file_descriptor() const noexcept {
    return decoder_ ? decoder_->plain_file_descriptor() : -1;
}

std::size_t CompressedReader::read(char* destination, std::size_t capacity) {
    if (!decoder_ || capacity == 0) return 0;
    return decoder_->read(destination, capacity);
}

}  // namespace stationspec::io
