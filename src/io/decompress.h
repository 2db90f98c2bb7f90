#pragma once
// The bytes of a time-step file, whether it is stored plain or compressed.
//
// Hindcast archives keep their time-step files gzip-, zstd-, xz- or bzip2-compressed; such
// a file is read as the text it holds. The format is told by the file's first bytes, never
// by its name: gzip starts 1f 8b, zstd 28 b5 2f fd (or a skippable frame, 5? 2a 4d 18), xz
// fd 37 7a 58 5a 00, bzip2 "BZh1" to "BZh9"; a few other compressed formats are told so
// as to name them, and anything else is passed through as it is. Concatenated gzip
// members, zstd frames (skippable ones passed over), xz streams and bzip2 streams are
// read as one text; zero bytes after the last gzip member are padding. Decoding
// streams through one fixed input block and, when decoding ahead, a ring of a few text
// blocks, so memory stays bounded whatever the file's size.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/executor.h"

namespace stationspec::io {

// A read that failed after the file was opened. what() is the reason alone, knowing
// nothing of channels, file names or lines:
//   "read error (<strerror text>)"                   the system refused the read
//   "corrupt gzip data: <what the decoder found>"    a damaged gzip stream
//   "corrupt zstd data: <what the decoder found>"    a damaged zstd stream
//   "the gzip stream is cut short"                   the file ends inside a member
//   "the zstd stream is cut short"                   the file ends inside a frame
//   "the zstd data needs a window larger than 8 MiB" written with --long or --ultra
//   "corrupt xz data: ...", "corrupt bzip2 data: ...", "the xz stream is cut short",
//   "the bzip2 stream is cut short", "the xz data needs more than 80 MiB to decode"
//   "the file is gzip-compressed, and this build reads no gzip files (...)"
//   "the file is zstd-compressed, and this build reads no zstd files (...)"
//                                                    a build made without that decoder
//   "the file is zstd-compressed, and the library that decodes it cannot be opened (...)"
//                                                    its shared library is not installed
//                                                    (gzip: neither ISA-L's nor zlib's)
//   "<format>-compressed file; this build reads gzip, zstd, ..."
//                                                    lz4, lzip, ..., or xz and bzip2 in a
//                                                    build without their decoder
class ReadFailure : public std::runtime_error {
public:
    ReadFailure(const std::string& reason, int error_number)
        : std::runtime_error(reason), error_number_(error_number) {}
    // The errno of a refused read; 0 for damaged or cut compressed data.
    int error_number() const noexcept { return error_number_; }

private:
    int error_number_;
};

// other: a compressed format this program reads not at all (lz4, lzip, ...), whose first
// read says so, naming it.
enum class StoredFormat { plain, gzip, zstd, xz, bzip2, other };

// What a name may lead to for its file to be read. A later time-step file must be a
// regular file: a FIFO or a device there is no hindcast, and could hold its reader for
// ever. The first file may be whatever the user names on purpose (a pipe such as
// /dev/stdin, a FIFO, a device), a folder excepted.
enum class FileKinds { regular_only, any };

// How a compressed file is decoded: ahead, on a thread of the run's executor that keeps a
// few blocks of text ready while the caller works through the last, or in step with the
// caller's reads. Ahead asks the executor for a thread as the file opens, and decodes in
// step when none is idle (or on one job): the executor decides. The text, the failures
// and the point of the text where a failure comes are the same either way. A plain file
// is read in step, without a thread.
// The gzip decoder: the fastest the build has (ISA-L's where it has it), or zlib's, which a
// build with both can be asked for so that every gzip file can be read through each one.
enum class GzipInflate { fastest, zlib };

struct Decoding {
    static Decoding in_step(GzipInflate gzip = GzipInflate::fastest) { return {nullptr, gzip}; }
    static Decoding ahead(core::Executor& executor, GzipInflate gzip = GzipInflate::fastest) {
        return {&executor, gzip};
    }

    core::Executor* executor = nullptr;  // null: in step
    GzipInflate gzip = GzipInflate::fastest;
};

// The libraries this build opens by their sonames when a compressed file needs one, each
// with the format it decodes ("libzstd.so.1 (zstd)"); empty when it opens none (a library
// the build links is not named). Nothing is opened to tell them.
std::string opened_libraries();

class CompressedReader {
public:
    // Opens path and reads its first bytes to tell the format. A path that cannot be
    // opened, or that opens but is a folder, leaves the reader closed with open_error()
    // the errno. A name that leads to a kind of file that kinds leaves out is not read
    // (nor waited on: it is opened without blocking and looked at first): the reader is
    // closed, with open_error() 0 and not_read_kind() naming the kind ("a FIFO"). Any
    // other failure of that first read throws ReadFailure: a file that opens and then
    // refuses to be read is a failed read, not a missing file.
    explicit CompressedReader(const std::string& path, Decoding decoding = Decoding::in_step(),
                              FileKinds kinds = FileKinds::any);
    ~CompressedReader();
    CompressedReader(CompressedReader&& other) noexcept;
    CompressedReader& operator=(CompressedReader&& other) noexcept;
    CompressedReader(const CompressedReader&) = delete;
    CompressedReader& operator=(const CompressedReader&) = delete;

    bool is_open() const noexcept { return decoder_ != nullptr; }
    int open_error() const noexcept { return open_error_; }
    // The kind of file the name leads to when it was left unread for it; else empty.
    const std::string& not_read_kind() const noexcept { return not_read_kind_; }
    StoredFormat format() const noexcept { return format_; }
    // The descriptor of a regular file stored plain, whose text is its own bytes, so that a
    // read of it by offset gives the text at that offset; -1 for any other file.
    int plain_file_descriptor() const noexcept;

    // Up to capacity bytes of the text into destination; fewer is not the end. 0 only at
    // the end of the text (or when capacity is 0, or the reader is closed). Throws
    // ReadFailure once all the text decoded before the fault is handed out, whatever the
    // capacities asked for; after one, the reader is not to be read again.
    std::size_t read(char* destination, std::size_t capacity);

    class Decoder;

private:
    std::unique_ptr<Decoder> decoder_;
    int open_error_ = 0;
    std::string not_read_kind_;
    StoredFormat format_ = StoredFormat::plain;
};

}  // namespace stationspec::io
