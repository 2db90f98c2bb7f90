/*
 * Builds compressed files with the codec libraries themselves and reads them back through
 * CompressedReader, checking the text, the detected format, the failure reasons and how far the
 * file was read. Helper functions make the bytes, the fixture stores them in a temporary folder,
 * and read_all or outcome_of drains a reader until it returns 0 or throws. Faults in the data
 * arrive as ReadFailure exceptions, while a name that cannot be opened leaves a closed reader with
 * an error number. Decoding runs either ahead on the fixture's executor or in step with the reads,
 * and one test requires both to give identical results.
 */
#include "io/decompress.h"

#include <gtest/gtest.h>
#if STATIONSPEC_GZIP_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#if STATIONSPEC_XZ
#include <lzma.h>
#endif
#if STATIONSPEC_BZIP2
#include <bzlib.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace stationspec::io {
namespace {

namespace fs = std::filesystem;

// A gzip member of text, written by ISA-L's deflate at its default level (by zlib's at
// level 1 in a build without ISA-L).
std::string gzip_member(std::string_view text) {
    // The whole text is packed in one call, so the buffer needs room for text that does not shrink
    // and for the header and trailer even when the text is empty.
    std::string packed(text.size() + text.size() / 2 + 1024, '\0');
#if STATIONSPEC_GZIP_ISAL
    // ISA-L works in memory supplied by the caller at level 1, so this buffer has to live until
    // isal_deflate returns.
    std::vector<std::uint8_t> level_buffer(ISAL_DEF_LVL1_DEFAULT);
    isal_zstream stream;
    // Init fills the stream with defaults, so the settings must follow it or they would be lost.
    isal_deflate_init(&stream);
    stream.gzip_flag = IGZIP_GZIP;
    stream.level = 1;
    stream.level_buf = level_buffer.data();
    stream.level_buf_size = std::uint32_t(level_buffer.size());
    // Tells the encoder that no more input follows, so this one call also writes the final block
    // and the trailer.
    stream.end_of_stream = 1;
    stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
    stream.avail_in = std::uint32_t(text.size());
    stream.next_out = reinterpret_cast<std::uint8_t*>(packed.data());
    stream.avail_out = std::uint32_t(packed.size());
    EXPECT_EQ(isal_deflate(&stream), COMP_OK);
    // COMP_OK only says that no error occurred; the end state shows that the member was finished
    // and not stopped by a full buffer.
    EXPECT_EQ(stream.internal_state.state, ZSTATE_END);
#else
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = uInt(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    deflateEnd(&stream);
#endif
    // Both libraries count down avail_out, so the buffer's size less what is left is the packed
    // length.
    packed.resize(packed.size() - stream.avail_out);
    return packed;
}

// A zstd frame of text with its content checksum, as the zstd tool writes by default.
std::string zstd_frame(std::string_view text) {
    std::string packed(ZSTD_compressBound(text.size()), '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // The library leaves the checksum off unless asked. The cut-stream test needs it, since it
    // removes the last two of its four bytes.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    std::size_t size = ZSTD_compress2(context, packed.data(), packed.size(), text.data(), text.size());
    ZSTD_freeCCtx(context);
    EXPECT_FALSE(ZSTD_isError(size));
    packed.resize(size);
    return packed;
}

// A zstd skippable frame of payload bytes, with its magic number's low nibble nibble.
std::string zstd_skippable_frame(std::string_view payload, unsigned nibble = 0) {
    // The magic number is stored low byte first, so the nibble goes into the first byte: 0 gives
    // 0x50 and 15 gives 0x5f. Values above 15 would leave the skippable range.
    std::string frame = {char(0x50 + nibble), 0x2a, 0x4d, 0x18};
    // The payload length follows as four bytes, lowest first: 300000 is 0x000493e0 and is written
    // e0 93 04 00.
    for (int shift = 0; shift < 32; shift += 8) frame += char((payload.size() >> shift) & 0xff);
    return frame + std::string(payload);
}

// An xz stream of text, as xz -6 writes it; empty in a build without liblzma.
std::string xz_stream(std::string_view text) {
#if STATIONSPEC_XZ
    std::string packed(lzma_stream_buffer_bound(text.size()), '\0');
    // The encoder uses this as its write position, so it starts at 0 and ends as the packed
    // length.
    std::size_t size = 0;
    EXPECT_EQ(
        lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                                text.size(), reinterpret_cast<std::uint8_t*>(packed.data()), &size, packed.size()),
        LZMA_OK);
    packed.resize(size);
    return packed;
#else
    (void)text;
    return {};
#endif
}

// A bzip2 stream of text, as bzip2 -9 writes it; empty in a build without libbz2.
std::string bzip2_stream(std::string_view text) {
#if STATIONSPEC_BZIP2
    // One percent and 600 bytes of extra room let bzip2 pack even incompressible text in a single
    // call.
    std::string packed(text.size() + text.size() / 100 + 600, '\0');
    // Goes in as the buffer's capacity and comes back as the packed length.
    auto size = unsigned(packed.size());
    EXPECT_EQ(
        BZ2_bzBuffToBuffCompress(packed.data(), &size, const_cast<char*>(text.data()), unsigned(text.size()), 9, 0, 0),
        BZ_OK);
    packed.resize(size);
    return packed;
#else
    (void)text;
    return {};
#endif
}

// A zstd frame of unknown size whose window is 2^window_log bytes, as a streaming writer
// with --long makes.
std::string zstd_frame_with_window(std::string_view text, int window_log) {
    std::string packed(ZSTD_compressBound(text.size()) + 1024, '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
    ZSTD_inBuffer in{text.data(), text.size(), 0};
    ZSTD_outBuffer out{packed.data(), packed.size(), 0};
    // The text is fed with continue and the frame ended by a second call. Ending it in the first
    // call would tell the library the whole size, and it could then shrink the window to fit the
    // text.
    ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue);
    ZSTD_inBuffer none{nullptr, 0, 0};
    // A result of 0 means the frame is complete and fully flushed; anything above 0 would be bytes
    // still waiting for room.
    EXPECT_EQ(ZSTD_compressStream2(context, &out, &none, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(context);
    packed.resize(out.pos);
    return packed;
}

// Lines of spectrum-like numbers, random enough that the compressed file spans several
// of the reader's input blocks.
std::string numbers_text(std::size_t lines) {
    // A fixed seed makes equal line counts give equal text, so a failing case can be repeated.
    std::mt19937 random(1998);
    std::uniform_int_distribution<int> digit(0, 9);
    std::string text;
    for (std::size_t line = 0; line < lines; ++line) {
        for (int value = 0; value < 8; ++value) {
            text += "  0.";
            for (int place = 0; place < 5; ++place) text += char('0' + digit(random));
            text += "E-0";
            text += char('0' + digit(random));
        }
        // Eight values of 13 characters make 104 per line before its end, so 8000 lines are about
        // 843,000 bytes. Mixing CRLF with LF shows that line ends pass through unchanged.
        text += line % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// Holds an empty line and lacks a final line feed, so a reader that tidied up lines would be
// caught.
const std::string small_text = "  98010100  118   13    0.0   7.3  212.0\n  0.1 0.2\n\nlast line without LF";

// Gives each test an empty folder and an executor, and removes the folder with all its files
// afterwards.
class CompressedReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
#if !STATIONSPEC_GZIP || !STATIONSPEC_ZSTD || !STATIONSPEC_XZ || !STATIONSPEC_BZIP2
        // The tables in the tests mix all four formats, and the xz and bzip2 helpers return
        // nothing without their library, so one missing decoder skips every test of the fixture.
        GTEST_SKIP() << "this build was made without one of the decoders";
#endif
        // The process id keeps test programs running at the same time out of each other's files.
        folder_ = fs::temp_directory_path() / ("ssdecompress" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The gzip decoder under test: the program takes zlib's where its environment asks,
    // and these tests are run once more with that environment, through zlib's.
    static GzipInflate inflate() {
        const char* asked = std::getenv("STATIONSPEC_GZIP_INFLATE");
        // An unset variable or any value other than zlib selects the fastest decoder.
        return asked != nullptr && std::string_view(asked) == "zlib" ? GzipInflate::zlib : GzipInflate::fastest;
    }
    static Decoding stepwise() { return Decoding::in_step(inflate()); }
    // Decoding ahead on a thread of an executor, as a run with more than one job does.
    Decoding ahead() { return Decoding::ahead(executor_, inflate()); }

    std::string write(const std::string& name, std::string_view bytes) const {
        std::string path = (folder_ / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader opens the path. An existing file of that name is overwritten.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }

    static std::string read_all(CompressedReader& reader, std::size_t capacity) {
        std::string text;
        std::vector<char> block(capacity);
        // A read may return less than the capacity before the end, so only 0 ends the loop. A
        // ReadFailure passes through to the caller, and the text gathered so far is lost with it.
        while (std::size_t got = reader.read(block.data(), capacity)) {
            EXPECT_LE(got, capacity);
            text.append(block.data(), got);
        }
        EXPECT_EQ(reader.read(block.data(), capacity), 0u) << "the end stays the end";
        return text;
    }

    // The reason of the ReadFailure that reading the whole file gives, or "" when none.
    std::string failure_of(const std::string& path) {
        CompressedReader reader(path, ahead());
        EXPECT_TRUE(reader.is_open());
        try {
            read_all(reader, 4096);
        } catch (const ReadFailure& failure) {
            // Faults in the data carry no system error number; a nonzero one would mean that the
            // read itself failed.
            EXPECT_EQ(failure.error_number(), 0);
            return failure.what();
        }
        return "";
    }

    // Needs more than one job, as an executor of one has no thread for decoding ahead. Readers are
    // locals of the test bodies, so they are gone before it is destroyed.
    core::Executor executor_{3};
    fs::path folder_;
};

TEST_F(CompressedReaderTest, EveryFormatGivesTheSameTextAtEveryCapacity) {
    const std::string large_text = numbers_text(8000);
    struct Case {
        const char* label;
        const std::string* text;
        std::vector<std::size_t> capacities;
    };
    // Tiny capacities make the reader stop and resume inside lines, while 1 << 20 is more than the
    // whole large text, so the reader has to cope with more room than it can fill.
    const Case cases[] = {
        {"small", &small_text, {1, 2, 7, 4096}},
        {"large", &large_text, {7, 4096, 65536, 1 << 20}},
    };
    for (const Case& c : cases) {
        const struct {
            const char* name;
            StoredFormat format;
            std::string bytes;
        } stored[] = {
            {"plain", StoredFormat::plain, *c.text},
            {"gzip", StoredFormat::gzip, gzip_member(*c.text)},
            {"zstd", StoredFormat::zstd, zstd_frame(*c.text)},
            {"zstd led by a skippable frame", StoredFormat::zstd, zstd_skippable_frame("pzstd") + zstd_frame(*c.text)},
            {"xz", StoredFormat::xz, xz_stream(*c.text)},
            {"bzip2", StoredFormat::bzip2, bzip2_stream(*c.text)},
        };
        for (const auto& file : stored) {
            // The name says nothing: the first bytes tell the format.
            std::string path = write(std::string(c.label) + "-" + file.name + ".spc", file.bytes);
            for (std::size_t capacity : c.capacities) {
                SCOPED_TRACE(std::string(c.label) + " " + file.name + " at " + std::to_string(capacity));
                CompressedReader reader(path, ahead());
                ASSERT_TRUE(reader.is_open());
                EXPECT_EQ(reader.format(), file.format);
                // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of
                // kilobytes of text.
                EXPECT_TRUE(read_all(reader, capacity) == *c.text);
            }
        }
    }
    // With less than two input blocks of 128 KiB, the cases above would hardly test refilling the
    // input in the middle of a stream.
    EXPECT_GT(gzip_member(large_text).size(), 2u * 128 * 1024) << "the large text should span several input blocks";
}

TEST_F(CompressedReaderTest, APlainFileComesInTheReadsOfWholeBlocks) {
    // The format is told from a short first look, yet the first read still hands out a
    // whole block where the caller has room for it, and the later reads fall after it.
    const std::string text = numbers_text(40000);
    ASSERT_GT(text.size(), 2u * 128 * 1024);
    // 3000 bytes fit either capacity, 10000 take two reads of 5000, and the whole text of about
    // 4.2 million bytes exceeds both.
    for (const std::size_t size : {std::size_t(3000), std::size_t(10000), text.size()}) {
        const std::string path = write("plain-" + std::to_string(size) + ".spc", text.substr(0, size));
        for (const std::size_t capacity : {std::size_t(5000), std::size_t(1) << 20}) {
            SCOPED_TRACE(std::to_string(size) + " bytes read at " + std::to_string(capacity));
            CompressedReader reader(path, ahead());
            std::string buffer(capacity, '\0');
            const std::size_t first = reader.read(buffer.data(), capacity);
            // The first read is limited by the file, the caller's room and one block: the whole
            // text at 1 << 20 gives 131072 bytes.
            EXPECT_EQ(first, std::min({size, capacity, std::size_t(128 * 1024)}));
            std::string read = buffer.substr(0, first);
            for (std::size_t got; (got = reader.read(buffer.data(), capacity)) > 0;) {
                // Later reads have no block limit and must fill the caller's buffer as long as the
                // file lasts. A position left wrong by the first look would show here as a wrong
                // count.
                EXPECT_EQ(got, std::min(capacity, size - read.size()));
                read.append(buffer, 0, got);
            }
            EXPECT_TRUE(read == text.substr(0, size));
        }
    }
}

TEST_F(CompressedReaderTest, ConcatenatedMembersAndFramesAreReadWhole) {
    const std::string first = numbers_text(50);
    const std::string second = "second part\n";
    // The empty member in the middle yields no text, and the reader must not take that for the end
    // of the file. The 300000-byte skippable payload and the 200000 zeros are longer than an input
    // block, so skipping has to carry on across refills. Padding between xz streams comes in
    // multiples of four bytes, hence the eight zeros.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"members.gz", gzip_member(first) + gzip_member("") + gzip_member(second)},
        {"frames.zst", zstd_frame(first) + zstd_frame("") + zstd_frame(second)},
        // As pzstd writes: each frame led by a skippable frame that gives its size; and
        // skippable frames after the last, of any of the sixteen magic numbers.
        {"skippable.zst", zstd_skippable_frame("1234") + zstd_frame(first) + zstd_skippable_frame("", 15) +
                              zstd_frame(second) + zstd_skippable_frame(std::string(300000, 'x'), 7)},
        {"streams.xz", xz_stream(first) + xz_stream("") + std::string(8, '\0') + xz_stream(second)},
        {"streams.bz2", bzip2_stream(first) + bzip2_stream("") + bzip2_stream(second)},
        // Zero padding to the end of the file (a tape's last block), as gzip passes over.
        {"padded.gz", gzip_member(first) + gzip_member(second) + std::string(200000, '\0')},
        {"one-zero.gz", gzip_member(first) + gzip_member(second) + std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompressedReader reader(write(c.name, c.bytes), ahead());
        ASSERT_TRUE(reader.is_open());
        EXPECT_TRUE(read_all(reader, 1000) == first + second);
    }
}

TEST_F(CompressedReaderTest, EmptyAndShortFilesPassThroughAsPlain) {
    // None of these completes a magic number: nothing at all, the first byte of gzip's, three of
    // zstd's four, and 1f 8a, which is one bit off gzip's 1f 8b.
    for (std::string bytes :
         {std::string(), std::string("\x1f"), std::string("\x28\xb5\x2f"), std::string("\x1f\x8a")}) {
        SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
        CompressedReader reader(write("short.spc", bytes), ahead());
        ASSERT_TRUE(reader.is_open());
        EXPECT_EQ(reader.format(), StoredFormat::plain);
        EXPECT_EQ(read_all(reader, 7), bytes);
    }
}

// Changes four bytes from the middle on, leaving the magic number at the start of a longer stream
// intact so that the format is still recognised. The input must have at least seven bytes.
std::string flip_middle(std::string bytes) {
    for (std::size_t at = bytes.size() / 2; at < bytes.size() / 2 + 4; ++at) bytes[at] = char(bytes[at] ^ 0x5a);
    return bytes;
}

TEST_F(CompressedReaderTest, DamagedStreamsAreCorruptData) {
    const std::string text = numbers_text(2000);
    std::string flipped_gzip = gzip_member(text);
    flipped_gzip[flipped_gzip.size() / 2] = char(flipped_gzip[flipped_gzip.size() / 2] ^ 0x5a);
    std::string wrong_crc = gzip_member(text);
    // A gzip member ends with four bytes of CRC and four of length, so this is the CRC's first
    // byte. The text decodes without trouble and only the final comparison can fail.
    wrong_crc[wrong_crc.size() - 8] = char(wrong_crc[wrong_crc.size() - 8] ^ 1);
    std::string bad_method = gzip_member(text);
    // The third byte names the compression method, which is 8 for deflate. The two magic bytes
    // before it are kept, so the file still counts as gzip.
    bad_method[2] = 7;
    std::string flipped_zstd = zstd_frame(text);
    flipped_zstd[flipped_zstd.size() / 2] = char(flipped_zstd[flipped_zstd.size() / 2] ^ 0x5a);
    // The 300000 zeros fill more than two input blocks, so the stray byte is found only if
    // checking goes on to the end of the file. After zero padding even a valid member is refused.
    const struct {
        const char* name;
        std::string bytes;
        std::string reason_start;
    } cases[] = {
        {"flipped.gz", flipped_gzip, "corrupt gzip data: "},
        {"crc.gz", wrong_crc, "corrupt gzip data: checksum mismatch"},
        {"method.gz", bad_method, "corrupt gzip data: "},
        {"trailing.gz", gzip_member(text) + "garbage after the member", "corrupt gzip data: invalid header"},
        {"flipped.zst", flipped_zstd, "corrupt zstd data: "},
        {"trailing.zst", zstd_frame(text) + "garbage after the frame", "corrupt zstd data: "},
        {"zeros-then-garbage.gz", gzip_member(text) + std::string(300000, '\0') + "x",
         "corrupt gzip data: bytes other than zeros after the zero padding"},
        {"zeros-then-member.gz", gzip_member(text) + std::string(10, '\0') + gzip_member(text),
         "corrupt gzip data: bytes other than zeros after the zero padding"},
        {"flipped.xz", flip_middle(xz_stream(text)), "corrupt xz data: "},
        {"trailing.xz", xz_stream(text) + "garbage after the stream", "corrupt xz data: "},
        {"flipped.bz2", flip_middle(bzip2_stream(text)), "corrupt bzip2 data: "},
        {"trailing.bz2", bzip2_stream(text) + "garbage after the stream",
         "corrupt bzip2 data: bytes after the last stream that start no stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason = failure_of(write(c.name, c.bytes));
        // Only the start is compared, because the detail after it can differ between decoders; the
        // full reason is printed on a mismatch.
        EXPECT_EQ(reason.substr(0, c.reason_start.size()), c.reason_start) << reason;
    }
}

TEST_F(CompressedReaderTest, CutStreamsAreCutShort) {
    const std::string text = numbers_text(2000);
    const std::string gzip = gzip_member(text);
    const std::string zstd = zstd_frame(text);
    const std::string xz = xz_stream(text);
    const std::string bzip2 = bzip2_stream(text);
    // The cuts fall in different places. Without its last four bytes a gzip member has all its
    // text and its CRC but no length, and still must fail. The skippable frame keeps 10 of its 12
    // bytes, so it ends inside its payload. The second-cut cases show that a whole first stream
    // does not excuse a broken second one.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"half.gz", gzip.substr(0, gzip.size() / 2), "the gzip stream is cut short"},
        {"no-trailer.gz", gzip.substr(0, gzip.size() - 4), "the gzip stream is cut short"},
        {"header-only.gz", gzip.substr(0, 5), "the gzip stream is cut short"},
        {"second-cut.gz", gzip + gzip.substr(0, 100), "the gzip stream is cut short"},
        {"half.zst", zstd.substr(0, zstd.size() / 2), "the zstd stream is cut short"},
        {"no-checksum.zst", zstd.substr(0, zstd.size() - 2), "the zstd stream is cut short"},
        {"magic-only.zst", zstd.substr(0, 4), "the zstd stream is cut short"},
        {"skippable-cut.zst", zstd_skippable_frame("1234").substr(0, 10), "the zstd stream is cut short"},
        {"half.xz", xz.substr(0, xz.size() / 2), "the xz stream is cut short"},
        {"magic-only.xz", xz.substr(0, 6), "the xz stream is cut short"},
        {"half.bz2", bzip2.substr(0, bzip2.size() / 2), "the bzip2 stream is cut short"},
        {"second-cut.bz2", bzip2 + bzip2.substr(0, 100), "the bzip2 stream is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(write(c.name, c.bytes)), c.reason);
    }
}

// A compressed format without a decoder here is named, never read as text.
TEST_F(CompressedReaderTest, OtherCompressedFormatsAreNamedInTheirFailure) {
    const std::string read = "; this build reads gzip, zstd, xz, bzip2";
    // Strings holding zero bytes are given an explicit length, since a plain literal would end at
    // the first zero: the five lzma bytes would shrink to one.
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"lz4", std::string("\x04\x22\x4d\x18\x64\x40\xa7", 7) + "3 35\n", "lz4-compressed file" + read},
        {"lzip", "LZIP\x01\x0c" + std::string(20, 'x'), "lzip-compressed file" + read},
        {"lzma", std::string("\x5d\x00\x00\x80\x00", 5) + std::string(20, 'x'), "lzma-compressed file" + read},
        {"compress", std::string("\x1f\x9d\x90", 3) + "3 35", "compress (.Z)-compressed file" + read},
        {"zip", std::string("PK\x03\x04", 4) + std::string(30, 'x'), "zip-compressed file" + read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        // Opening such a file succeeds and reports the format as other; the failure comes only
        // with the first read, which failure_of makes.
        EXPECT_EQ(CompressedReader(path).format(), StoredFormat::other);
        EXPECT_EQ(failure_of(path), c.reason);
    }
}

TEST_F(CompressedReaderTest, AZstdWindowBeyondEightMebibytesIsRefused) {
    const std::string text = numbers_text(200);
    // A window of 2^23 bytes is exactly 8 MiB and is still accepted; 2^24 is 16 MiB. The text is
    // only about 21,000 bytes, so it is the window declared in the frame that decides, not the
    // amount of data.
    CompressedReader within(write("window23.zst", zstd_frame_with_window(text, 23)));
    EXPECT_TRUE(read_all(within, 4096) == text);
    EXPECT_EQ(failure_of(write("window24.zst", zstd_frame_with_window(text, 24))),
              "the zstd data needs a window larger than 8 MiB");
}

TEST_F(CompressedReaderTest, UnopenableNamesLeaveTheReaderClosedWithErrno) {
    // Linux lets a folder be opened for reading, so EISDIR has to come from a further look at the
    // file before the constructor returns.
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {(folder_ / "missing.spc.gz").string(), ENOENT},
        {folder_.string(), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CompressedReader reader(c.path, ahead());
        EXPECT_FALSE(reader.is_open());
        EXPECT_EQ(reader.open_error(), c.error);
        char byte = 0;
        // Reading a closed reader gives an end of file and does not throw.
        EXPECT_EQ(reader.read(&byte, 1), 0u);
    }
}

// Where only regular files are read, a FIFO (no writer: opening it for reading would wait
// for ever), a device or a folder is named and left unread; where any kind is, a device
// reads and a folder still cannot be opened.
TEST_F(CompressedReaderTest, OnlyRegularFilesAreReadWhereTheKindsSaySo) {
    const std::string fifo = (folder_ / "fifo.spc").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {
        {fifo, "a FIFO"},
        {"/dev/null", "a character device"},
        {folder_.string(), "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CompressedReader reader(c.path, ahead(), FileKinds::regular_only);
        EXPECT_FALSE(reader.is_open());
        // Being the wrong kind is no system error, so the number stays 0 and not_read_kind holds
        // the reason. A caller can tell the two sorts of closed reader apart by which one is set.
        EXPECT_EQ(reader.open_error(), 0);
        EXPECT_EQ(reader.not_read_kind(), c.kind);
    }
    CompressedReader device("/dev/null", ahead(), FileKinds::any);
    EXPECT_TRUE(device.is_open());
    CompressedReader folder(folder_.string(), ahead(), FileKinds::any);
    EXPECT_EQ(folder.open_error(), EISDIR);
    EXPECT_EQ(folder.not_read_kind(), "");
}

TEST_F(CompressedReaderTest, AFileThatOpensButRefusesItsFirstReadIsAReadFailure) {
    // Reading /proc/self/mem at offset 0 fails with EIO: the name opens, the file does not read.
    try {
        // The format is told from the first bytes, so the constructor already reads, and its
        // failure leaves no reader to ask. It has to be caught as an exception.
        CompressedReader reader("/proc/self/mem");
        ADD_FAILURE() << "the reader opened";
    } catch (const ReadFailure& failure) {
        EXPECT_EQ(failure.error_number(), EIO);
        EXPECT_STREQ(failure.what(), "read error (Input/output error)");
    }
}

TEST_F(CompressedReaderTest, AMovedReaderGoesOnWhereItWas) {
    const std::string text = numbers_text(100);
    CompressedReader first(write("moved.gz", gzip_member(text)), stepwise());
    std::string head(10, '\0');
    // Reading ten bytes first leaves decoded text waiting inside the reader, which the moves must
    // carry along.
    ASSERT_EQ(first.read(head.data(), head.size()), head.size());
    CompressedReader second(std::move(first));
    EXPECT_FALSE(first.is_open());
    CompressedReader third(write("other.spc", "x"));
    // The target already has another file open; the assignment must drop that one and go on with
    // the moved stream after its first ten bytes.
    third = std::move(second);
    EXPECT_TRUE(head + read_all(third, 333) == text);
}

// What reading a whole file gives: its text up to the failure, and the failure's reason.
struct Outcome {
    std::string text;
    std::string failure;
};

// Unlike failure_of, keeps the text handed out before the failure, so two ways of decoding can be
// compared up to the fault. The reader is built outside the try, so a failure in its constructor
// goes to the test itself.
Outcome outcome_of(const std::string& path, Decoding decoding, std::size_t capacity) {
    Outcome outcome;
    CompressedReader reader(path, decoding);
    std::vector<char> block(capacity);
    try {
        while (std::size_t got = reader.read(block.data(), capacity)) outcome.text.append(block.data(), got);
    } catch (const ReadFailure& failure) {
        outcome.failure = failure.what();
    }
    return outcome;
}

// Decoding ahead gives what decoding in step gives, failures included, at every
// capacity: the text before a fault many blocks into the file comes first, then the fault.
TEST_F(CompressedReaderTest, DecodingAheadGivesTheTextAndFailuresOfDecodingInStep) {
    const std::string text = numbers_text(40000);
    const std::string gzip = gzip_member(text);
    const std::string zstd = zstd_frame(text);
    // Inverts eight bytes from the given position, which must leave at least eight before the end.
    // Working on a copy keeps the stream whole for the other cases.
    auto flipped_at = [](std::string bytes, std::size_t at) {
        for (std::size_t i = at; i < at + 8; ++i) bytes[i] = char(~bytes[i]);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string failure;  // the reason's start; "" for a whole text
    } cases[] = {
        {"whole.gz", gzip + gzip_member("tail\n"), ""},
        {"whole.zst", zstd + zstd_frame("tail\n"), ""},
        {"late-flip.gz", flipped_at(gzip, gzip.size() * 9 / 10), "corrupt gzip data: "},
        {"late-flip.zst", flipped_at(zstd, zstd.size() * 9 / 10), "corrupt zstd data: "},
        {"late-cut.gz", gzip.substr(0, gzip.size() * 9 / 10), "the gzip stream is cut short"},
        {"late-cut.zst", zstd.substr(0, zstd.size() * 9 / 10), "the zstd stream is cut short"},
    };
    core::Executor one_job(1);
    for (const auto& c : cases) {
        const std::string path = write(c.name, c.bytes);
        // Decoding in step at one capacity is the reference for every combination below.
        const Outcome in_step = outcome_of(path, stepwise(), 4096);
        SCOPED_TRACE(std::string(c.name) + ": " + in_step.failure);
        EXPECT_EQ(in_step.failure.substr(0, c.failure.size()), c.failure);
        if (c.failure.empty()) {
            EXPECT_TRUE(in_step.text == text + "tail\n");
        } else {
            EXPECT_GT(in_step.text.size(), 4u * 256 * 1024) << "the fault should come many blocks into the text";
            // Only the first half is compared with the original, since a decoder may hand out some
            // wrong text before it notices the damage. The runs below must still match the
            // reference in full.
            EXPECT_TRUE(text.compare(0, in_step.text.size() / 2, in_step.text, 0, in_step.text.size() / 2) == 0);
        }
        // 256 KiB less 16 bytes is just short of a text block, so each read starts 16 bytes
        // earlier within its block than the last and soon runs across block borders. 1 << 20 asks
        // for several blocks at once.
        for (std::size_t capacity :
             {std::size_t(1000), std::size_t(4096), std::size_t(256 * 1024 - 16), std::size_t(1) << 20}) {
            SCOPED_TRACE(capacity);
            // One job: ahead asked for, the executor has no thread to give, so in step.
            for (Decoding decoding : {ahead(), stepwise(), Decoding::ahead(one_job, inflate())}) {
                const Outcome outcome = outcome_of(path, decoding, capacity);
                EXPECT_EQ(outcome.failure, in_step.failure);
                // The sizes are compared separately so that a difference in length shows as two
                // numbers.
                EXPECT_EQ(outcome.text.size(), in_step.text.size());
                EXPECT_TRUE(outcome.text == in_step.text);
            }
        }
    }
}

// The position of the descriptor that has path open, from /proc; -1 when none has.
long long file_position(const std::string& path) {
    // The links in /proc name the resolved file, so a temporary folder reached through a symbolic
    // link would never match without this. The path must exist, or canonical throws.
    const fs::path wanted = fs::canonical(path);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor can be closed between the listing and this look. The form with an error
        // code then returns an empty path, which matches nothing, instead of throwing.
        if (fs::read_symlink(entry.path(), error) != wanted) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        long long position = -1;
        // The file is read word by word until the one before the offset turns up; other names and
        // their values are passed over.
        while (info >> key) {
            if (key == "pos:" && info >> position) return position;
        }
    }
    return -1;
}

// A reader left early, as the run leaves a file at its station, has decoded no more than
// its ring ahead of the text handed out, and stops at once; so does one never read.
TEST_F(CompressedReaderTest, AReaderLeftMidStreamDecodesBoundedlyAheadAndStops) {
    const std::string text = numbers_text(100000);
    for (const auto& [name, bytes] :
         {std::pair{"left.gz", gzip_member(text)}, std::pair{"left.zst", zstd_frame(text)}}) {
        SCOPED_TRACE(name);
        const std::string path = write(name, bytes);
        // The three blocks of text held, compressed no larger, and the input block.
        const long long bound = 3 * 256 * 1024 + 128 * 1024;
        // The bound is 917,504 bytes, so the file must exceed 2,752,512. A smaller file could be
        // read to its end without breaking the bound, and the test would prove nothing.
        ASSERT_GT(bytes.size(), 3u * bound) << "the file should reach far beyond what the reader may hold";
        {
            CompressedReader reader(path, ahead());
            std::string head(100, '\0');
            ASSERT_EQ(reader.read(head.data(), head.size()), head.size());
            EXPECT_TRUE(head == text.substr(0, head.size()));
            long long furthest = 0;
            // Decoding ahead goes on in another thread after the read returns. Fifty looks a
            // millisecond apart give it time to run on, and the furthest position counts.
            for (int look = 0; look < 50; ++look) {
                furthest = std::max(furthest, file_position(path));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Also shows that the descriptor was found, as file_position would otherwise have
            // given -1 each time.
            EXPECT_GT(furthest, 0);
            EXPECT_LE(furthest, bound);
        }
        EXPECT_EQ(file_position(path), -1) << "the file is closed with the reader";
        { CompressedReader never_read(path, ahead()); }
        // A reader destroyed before its first read must let go of its file as well.
        EXPECT_EQ(file_position(path), -1);
    }
}

}  // namespace
}  // namespace stationspec::io
