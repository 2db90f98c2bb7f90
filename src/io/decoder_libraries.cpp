#include "io/decoder_libraries.h"

#include <dlfcn.h>

#include <utility>

namespace stationspec::io {

namespace {

// A library opened by its soname, whose calls are then looked up by name. The first
// thing missing (the library, or a call in it) is what the table's failure names.
class OpenedLibrary {
public:
    explicit OpenedLibrary(const char* soname)
        : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (handle_ == nullptr) {
            const char* error = ::dlerror();
            const std::string why = error != nullptr ? error : "it does not load";
            // The dynamic linker's message names the file it could not open, as a rule.
            missing_ = why.find(soname_) != std::string::npos ? why : soname_ + ": " + why;
        }
    }

    template <class Call>
    Call find(const char* symbol) {
        if (handle_ == nullptr) return nullptr;
        void* found = ::dlsym(handle_, symbol);
        if (found == nullptr && missing_.empty()) missing_ = soname_ + " has no " + symbol;
        return reinterpret_cast<Call>(found);
    }

    // The table made, or the reason there is none. The library stays open for the
    // process (RTLD_NODELETE): its code may be running on a decoding thread to the end.
    template <class Calls>
    LibraryCalls<Calls> made(const Calls& calls) {
        if (missing_.empty()) return {calls, {}};
        return {std::nullopt, missing_};
    }

private:
    std::string soname_;
    void* handle_;
    std::string missing_;
};

// A library the program links: its calls are there from the start.
struct LinkedLibrary {
    template <class Calls>
    LibraryCalls<Calls> made(const Calls& calls) {
        return {calls, {}};
    }
};

}  // namespace

// Each table is made once, by the first thread that asks (a function's static is made
// once, the others waiting for it), and never changes after.

#if STATIONSPEC_GZIP_ISAL
const LibraryCalls<IsalCalls>& isal_library() {
    static const LibraryCalls<IsalCalls> library = [] {
#ifdef STATIONSPEC_ISAL_SONAME
        OpenedLibrary opened(STATIONSPEC_ISAL_SONAME);
#define STATIONSPEC_CALL(symbol) opened.find<decltype(&::symbol)>(#symbol)
#else
        LinkedLibrary opened;
#define STATIONSPEC_CALL(symbol) &::symbol
#endif
        const IsalCalls calls{STATIONSPEC_CALL(isal_inflate_init), STATIONSPEC_CALL(isal_inflate)};
#undef STATIONSPEC_CALL
        return opened.made(calls);
    }();
    return library;
}
#endif

#if STATIONSPEC_GZIP_ZLIB
const LibraryCalls<ZlibCalls>& zlib_library() {
    static const LibraryCalls<ZlibCalls> library = [] {
#ifdef STATIONSPEC_ZLIB_SONAME
        OpenedLibrary opened(STATIONSPEC_ZLIB_SONAME);
#define STATIONSPEC_CALL(symbol) opened.find<decltype(&::symbol)>(#symbol)
#else
        LinkedLibrary opened;
#define STATIONSPEC_CALL(symbol) &::symbol
#endif
        const ZlibCalls calls{STATIONSPEC_CALL(inflateInit2_), STATIONSPEC_CALL(inflate),
                              STATIONSPEC_CALL(inflateReset), STATIONSPEC_CALL(inflateEnd)};
#undef STATIONSPEC_CALL
        return opened.made(calls);
    }();
    return library;
}
#endif

#if STATIONSPEC_ZSTD
const LibraryCalls<ZstdCalls>& zstd_library() {
    static const LibraryCalls<ZstdCalls> library = [] {
#ifdef STATIONSPEC_ZSTD_SONAME
        OpenedLibrary opened(STATIONSPEC_ZSTD_SONAME);
#define STATIONSPEC_CALL(symbol) opened.find<decltype(&::symbol)>(#symbol)
#else
        LinkedLibrary opened;
#define STATIONSPEC_CALL(symbol) &::symbol
#endif
        const ZstdCalls calls{STATIONSPEC_CALL(ZSTD_createDStream),     STATIONSPEC_CALL(ZSTD_freeDStream),
                              STATIONSPEC_CALL(ZSTD_DCtx_setParameter), STATIONSPEC_CALL(ZSTD_decompressStream),
                              STATIONSPEC_CALL(ZSTD_isError),           STATIONSPEC_CALL(ZSTD_getErrorCode),
                              STATIONSPEC_CALL(ZSTD_getErrorName)};
#undef STATIONSPEC_CALL
        return opened.made(calls);
    }();
    return library;
}
#endif

#if STATIONSPEC_XZ
const LibraryCalls<XzCalls>& xz_library() {
    static const LibraryCalls<XzCalls> library = [] {
#ifdef STATIONSPEC_XZ_SONAME
        OpenedLibrary opened(STATIONSPEC_XZ_SONAME);
#define STATIONSPEC_CALL(symbol) opened.find<decltype(&::symbol)>(#symbol)
#else
        LinkedLibrary opened;
#define STATIONSPEC_CALL(symbol) &::symbol
#endif
        const XzCalls calls{STATIONSPEC_CALL(lzma_stream_decoder), STATIONSPEC_CALL(lzma_code),
                            STATIONSPEC_CALL(lzma_end)};
#undef STATIONSPEC_CALL
        return opened.made(calls);
    }();
    return library;
}
#endif

#if STATIONSPEC_BZIP2
const LibraryCalls<Bzip2Calls>& bzip2_library() {
    static const LibraryCalls<Bzip2Calls> library = [] {
#ifdef STATIONSPEC_BZIP2_SONAME
        OpenedLibrary opened(STATIONSPEC_BZIP2_SONAME);
#define STATIONSPEC_CALL(symbol) opened.find<decltype(&::symbol)>(#symbol)
#else
        LinkedLibrary opened;
#define STATIONSPEC_CALL(symbol) &::symbol
#endif
        const Bzip2Calls calls{STATIONSPEC_CALL(BZ2_bzDecompressInit), STATIONSPEC_CALL(BZ2_bzDecompress),
                               STATIONSPEC_CALL(BZ2_bzDecompressEnd)};
#undef STATIONSPEC_CALL
        return opened.made(calls);
    }();
    return library;
}
#endif

std::string opened_libraries() {
    std::string list;
    [[maybe_unused]] const auto add = [&](const char* soname, const char* format) {
        list += (list.empty() ? "" : ", ") + std::string(soname) + " (" + format + ")";
    };
#if STATIONSPEC_GZIP_ISAL && defined(STATIONSPEC_ISAL_SONAME)
    add(STATIONSPEC_ISAL_SONAME, "gzip");
#endif
#if STATIONSPEC_GZIP_ZLIB && defined(STATIONSPEC_ZLIB_SONAME)
    add(STATIONSPEC_ZLIB_SONAME, "gzip");
#endif
#if STATIONSPEC_ZSTD && defined(STATIONSPEC_ZSTD_SONAME)
    add(STATIONSPEC_ZSTD_SONAME, "zstd");
#endif
#if STATIONSPEC_XZ && defined(STATIONSPEC_XZ_SONAME)
    add(STATIONSPEC_XZ_SONAME, "xz");
#endif
#if STATIONSPEC_BZIP2 && defined(STATIONSPEC_BZIP2_SONAME)
    add(STATIONSPEC_BZIP2_SONAME, "bzip2");
#endif
    return list;
}

}  // namespace stationspec::io
