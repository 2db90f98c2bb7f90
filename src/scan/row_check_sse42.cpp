// The check of skipped rows with SSE4.2: a block is four 16-byte quarters, classed by nibble
// look-ups, each class's mask taken with one shift and one movemask; the pairs of bytes of
// the quick look are tested a quarter at a time.
#if defined(__x86_64__) || defined(__i386__)
#ifndef __SSE4_2__
#error "row_check_sse42.cpp is built with -msse4.2"
#endif
#include <nmmintrin.h>

#include <array>
#include <cstdint>

// row_check_x86.h opens its namespace under this name, so the define must come before that
// include.
#define STATIONSPEC_ROW_CHECK_TARGET sse42
#include "scan/row_check_blocks.h"
#include "scan/row_check_x86.h"

namespace stationspec::scan::sse42 {

namespace {

struct Sse42 {
    using Vector = __m128i;
    static constexpr int width = 16;
    static Vector splat(char c) { return _mm_set1_epi8(c); }
    static Vector table(const std::array<std::uint8_t, 16>& entries) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data()));
    }
    static Vector load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
    // The shift works on 16-bit lanes, so a byte's upper half picks up bits of its neighbour until
    // the mask clears them: bytes 2C 31 shift to 12 03, then mask to 02 03.
    static Vector high_nibbles(Vector bytes, Vector low_nibble) {
        return _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble);
    }
    static Vector look_up(Vector table, Vector indices) { return _mm_shuffle_epi8(table, indices); }
    static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
    // Here too bits cross from the lower byte of a lane into the upper one, but for shifts up to 7
    // they stay below its top bit, the one bit top_bits reads.
    static Vector shift_left(Vector v, int bits) { return _mm_slli_epi16(v, bits); }
    // Widened to Mask before the callers shift it, by up to 48 for the last quarter.
    static Mask top_bits(Vector v) { return Mask(std::uint16_t(_mm_movemask_epi8(v))); }
    static Vector zero() { return _mm_setzero_si128(); }
    static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector add_saturated(Vector a, Vector b) { return _mm_adds_epu8(a, b); }
    static Vector least(Vector a, Vector b) { return _mm_min_epu8(a, b); }
    // The test intrinsic gives 1 when the two share no bit; passing one vector twice asks whether
    // it is nonzero.
    static bool any_set(Vector a, Vector b) { return _mm_testz_si128(a, b) == 0; }
    // Byte 15 of before, then bytes 0 to 14 of v.
    static Vector shift_in(Vector v, Vector before) { return _mm_alignr_epi8(v, before, 15); }
};

struct Sse42Kernel {
    static BlockClasses classify(const unsigned char* block) { return classify_by_nibbles<Sse42>(block); }
    using Look = QuickLook<Sse42>;
    using LookWithLineEndPairs = QuickLook<Sse42, true>;
};

}  // namespace

RowCheck check_rows(const unsigned char* first, const unsigned char* last, long long wanted, bool after_value,
                    long long per_row, int more_rows, RowEnd* ends) {
    return check_rows_with(first, last, wanted, after_value, per_row, more_rows, ends, Sse42Kernel{});
}

}  // namespace stationspec::scan::sse42
#endif
