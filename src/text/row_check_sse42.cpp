// The check of skipped rows with SSE4.2: a block is four 16-byte quarters, classed by nibble
// look-ups, each class's mask taken with one shift and one movemask.
#if defined(__x86_64__) || defined(__i386__)
#ifndef __SSE4_2__
#error "row_check_sse42.cpp is built with -msse4.2"
#endif
#include <immintrin.h>

#include <cstdint>

#include "text/row_check_blocks.h"
#include "text/row_check_x86.h"

namespace stationspec::text {

namespace {

// The tables are plain byte arrays with no promise of 16-byte alignment, so the load is the
// unaligned one.
inline __m128i table(const std::uint8_t (&entries)[16]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
}

// The sixteen movemask bits are widened to Mask before any shift, so the last quarter's can move
// up by 48 without loss.
inline Mask bits_of(__m128i top_bits) { return Mask(std::uint16_t(_mm_movemask_epi8(top_bits))); }

// The mask of the class whose bit is bit of the byte.
template <int bit>
inline Mask class_mask(__m128i classes) {
    // The shift works on 16-bit lanes, so bits spill from a low byte into its neighbour, but they
    // land below the top bit, the only one movemask reads.
    return bits_of(_mm_slli_epi16(classes, 7 - bit));
}

[[gnu::always_inline]] inline BlockClasses classify_sse42(const unsigned char* block) {
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i low_table = table(low_classes);
    const __m128i high_table = table(high_classes);
    BlockClasses c;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * quarter));
        const __m128i low = _mm_and_si128(bytes, low_nibble);
        // The 16-bit shift also brings down four bits of the neighbouring byte; the mask clears
        // them, leaving an index of 0 to 15.
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble);
        // For '5' (0x35) the entries are 0x84 and 0x80, which share only 0x80, the digit bit; for
        // '*' (0x2A) they are 0x02 and 0x78, which share nothing.
        const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(low_table, low), _mm_shuffle_epi8(high_table, high));
        const int shift = 16 * quarter;
        c.digit |= bits_of(classes) << shift;
        c.point |= class_mask<6>(classes) << shift;
        c.sign |= class_mask<5>(classes) << shift;
        c.comma |= class_mask<4>(classes) << shift;
        c.exponent |= class_mask<2>(classes) << shift;
        c.line_feed |= class_mask<1>(classes) << shift;
        // Blank and tab get no mask of their own, but their bits are set, so they do not count as
        // rare.
        c.rare |= bits_of(_mm_cmpeq_epi8(classes, _mm_setzero_si128())) << shift;
    }
    if (__builtin_expect(c.rare != 0, 0)) {
        const __m128i low_letter_table = table(low_letters);
        const __m128i high_letter_table = table(high_letters);
        Mask fortran_exponent = 0;
        for (int quarter = 0; quarter < 4; ++quarter) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * quarter));
            const __m128i low = _mm_and_si128(bytes, low_nibble);
            const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble);
            const __m128i letters =
                _mm_and_si128(_mm_shuffle_epi8(low_letter_table, low), _mm_shuffle_epi8(high_letter_table, high));
            const int shift = 16 * quarter;
            c.carriage_return |= bits_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))) << shift;
            c.star |= class_mask<2>(letters) << shift;
            fortran_exponent |= class_mask<1>(letters) << shift;
        }
        c.exponent |= fortran_exponent;
        // Q leaves other but stays in rare, besides being an exponent.
        c.other = c.rare & ~(c.carriage_return | c.star | fortran_exponent);
    }
    return c;
}

}  // namespace

RowCheck check_rows_sse42(const unsigned char* first, const unsigned char* last, long long wanted,
                             bool after_value, long long per_row, int more_rows, RowEnd* ends) {
    return check_rows(first, last, wanted, after_value, per_row, more_rows, ends, classify_sse42);
}

}  // namespace stationspec::text
#endif
