#pragma once
// The compression libraries, opened when the first file that needs one is met.
//
// A run on plain text needs none of them, and a program that links them pays at every
// start for mapping and relocating five shared objects. So the program links none: each
// library is opened by its soname (the name the build found it under, as the dynamic
// linker would have looked for it) the first time a file of its format is read, and the
// few calls the decoders make are taken from it into a table. The build's own headers
// give the calls their types, so a table cannot disagree with the library it was built
// against. Where the build found a library that cannot be opened this way (a static
// archive), the program links it and the table holds the linked calls.
//
// A library is opened once a process, by whichever thread meets it first, and stays open
// to the end: a decoding thread may still be inside it while the run winds down.
#include <optional>
#include <string>

#if STATIONSPEC_GZIP_ISAL
#include <isa-l/igzip_lib.h>
#endif
#if STATIONSPEC_GZIP_ZLIB
#include <zlib.h>
#endif
#if STATIONSPEC_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif
#if STATIONSPEC_XZ
#include <lzma.h>
#endif
#if STATIONSPEC_BZIP2
#include <bzlib.h>
#endif

namespace stationspec::io {

// A library's calls, or why there are none: what could not be opened or found in it, as
// "libzstd.so.1: cannot open shared object file: No such file or directory" or
// "libzstd.so.1 has no ZSTD_decompressStream".
template <class Calls>
struct LibraryCalls {
    std::optional<Calls> calls;
    std::string missing;
};

#if STATIONSPEC_GZIP_ISAL
struct IsalCalls {
    decltype(&::isal_inflate_init) inflate_init;
    decltype(&::isal_inflate) inflate;
};
const LibraryCalls<IsalCalls>& isal_library();
#endif

#if STATIONSPEC_GZIP_ZLIB
struct ZlibCalls {
    decltype(&::inflateInit2_) inflate_init;  // inflateInit2 is a macro around it
    decltype(&::inflate) inflate;
    decltype(&::inflateReset) inflate_reset;
    decltype(&::inflateEnd) inflate_end;
};
const LibraryCalls<ZlibCalls>& zlib_library();
#endif

#if STATIONSPEC_ZSTD
struct ZstdCalls {
    decltype(&::ZSTD_createDStream) create_stream;
    decltype(&::ZSTD_freeDStream) free_stream;
    decltype(&::ZSTD_DCtx_setParameter) set_parameter;
    decltype(&::ZSTD_decompressStream) decompress_stream;
    decltype(&::ZSTD_isError) is_error;
    decltype(&::ZSTD_getErrorCode) error_code;
    decltype(&::ZSTD_getErrorName) error_name;
};
const LibraryCalls<ZstdCalls>& zstd_library();
#endif

#if STATIONSPEC_XZ
struct XzCalls {
    decltype(&::lzma_stream_decoder) stream_decoder;
    decltype(&::lzma_code) code;
    decltype(&::lzma_end) end;
};
const LibraryCalls<XzCalls>& xz_library();
#endif

#if STATIONSPEC_BZIP2
struct Bzip2Calls {
    decltype(&::BZ2_bzDecompressInit) decompress_init;
    decltype(&::BZ2_bzDecompress) decompress;
    decltype(&::BZ2_bzDecompressEnd) decompress_end;
};
const LibraryCalls<Bzip2Calls>& bzip2_library();
#endif

}  // namespace stationspec::io
