// The check of skipped rows with AVX2: a block is two 32-byte halves, classed by nibble
// look-ups, each class's mask taken with one shift and one movemask.
#if defined(__x86_64__) || defined(__i386__)
#ifndef __AVX2__
#error "row_check_avx2.cpp is built with -mavx2"
#endif
#include <immintrin.h>

#include <cstdint>

#include "text/row_check_blocks.h"
#include "text/row_check_x86.h"

namespace stationspec::text {

namespace {

// Both 128-bit lanes get the same 16 entries, because _mm256_shuffle_epi8 looks up within each
// lane separately.
inline __m256i table(const std::uint8_t (&entries)[16]) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
    return _mm256_broadcastsi128_si256(half);
}

// The movemask result is a signed int: without the step through uint32_t, a set bit 31 would
// spread over the upper half of the 64-bit mask.
inline Mask bits_of(__m256i top_bits) { return Mask(std::uint32_t(_mm256_movemask_epi8(top_bits))); }

// The mask of the class whose bit is bit of the byte.
template <int bit>
inline Mask class_mask(__m256i classes) {
    // Moves the class bit to the top of each byte, where movemask reads it: bit 2 goes up by 5.
    // The shift works on 16-bit units, but what spills from the low byte into the high one lands
    // below its top bit.
    return bits_of(_mm256_slli_epi16(classes, 7 - bit));
}

[[gnu::always_inline]] inline BlockClasses classify_avx2(const unsigned char* block) {
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i low_table = table(low_classes);
    const __m256i high_table = table(high_classes);
    BlockClasses c;
    for (int half = 0; half < 2; ++half) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
        const __m256i low = _mm256_and_si256(bytes, low_nibble);
        // The 16-bit shift brings in bits of the neighbouring byte, which the mask clears: 0x2E
        // gives 2 here and 14 in low.
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibble);
        const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(low_table, low), _mm256_shuffle_epi8(high_table, high));
        const int shift = 32 * half;
        // The digit class is already the top bit, so it needs no shift.
        c.digit |= bits_of(classes) << shift;
        c.point |= class_mask<6>(classes) << shift;
        c.sign |= class_mask<5>(classes) << shift;
        c.comma |= class_mask<4>(classes) << shift;
        c.exponent |= class_mask<2>(classes) << shift;
        c.line_feed |= class_mask<1>(classes) << shift;
        // A byte whose two table entries share no bit has no class, and is left to the second
        // look-up below.
        c.rare |= bits_of(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256())) << shift;
    }
    if (__builtin_expect(c.rare != 0, 0)) {
        const __m256i low_letter_table = table(low_letters);
        const __m256i high_letter_table = table(high_letters);
        // Kept apart from c.exponent so that these letters can also be taken out of other.
        Mask fortran_exponent = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
            const __m256i low = _mm256_and_si256(bytes, low_nibble);
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibble);
            const __m256i letters =
                _mm256_and_si256(_mm256_shuffle_epi8(low_letter_table, low), _mm256_shuffle_epi8(high_letter_table, high));
            const int shift = 32 * half;
            c.carriage_return |= bits_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'))) << shift;
            c.star |= class_mask<2>(letters) << shift;
            fortran_exponent |= class_mask<1>(letters) << shift;
        }
        c.exponent |= fortran_exponent;
        // What neither look-up has placed; examine counts these bytes as bad, so a row that
        // reaches one is left undecided.
        c.other = c.rare & ~(c.carriage_return | c.star | fortran_exponent);
    }
    return c;
}

}  // namespace

RowCheck check_rows_avx2(const unsigned char* first, const unsigned char* last, long long wanted,
                             bool after_value, long long per_row, int more_rows, RowEnd* ends) {
    return check_rows(first, last, wanted, after_value, per_row, more_rows, ends, classify_avx2);
}

}  // namespace stationspec::text
#endif
