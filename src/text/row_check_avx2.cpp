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

inline __m256i table(const std::uint8_t (&entries)[16]) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
    return _mm256_broadcastsi128_si256(half);
}

inline Mask bits_of(__m256i top_bits) { return Mask(std::uint32_t(_mm256_movemask_epi8(top_bits))); }

// The mask of the class whose bit is bit of the byte.
template <int bit>
inline Mask class_mask(__m256i classes) {
    return bits_of(_mm256_slli_epi16(classes, 7 - bit));
}

[[gnu::always_inline]] inline BlockClasses classify_avx2(const unsigned char* block) {
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i low_table = table(low_classes);
    const __m256i high_table = table(high_classes);
    const __m256i low_letter_table = table(low_letters);
    const __m256i high_letter_table = table(high_letters);
    BlockClasses c;
    for (int half = 0; half < 2; ++half) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
        const __m256i low = _mm256_and_si256(bytes, low_nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibble);
        const __m256i classes =
            _mm256_and_si256(_mm256_shuffle_epi8(low_table, low), _mm256_shuffle_epi8(high_table, high));
        const __m256i letters = _mm256_and_si256(_mm256_shuffle_epi8(low_letter_table, low),
                                                 _mm256_shuffle_epi8(high_letter_table, high));
        const int shift = 32 * half;
        c.digit |= bits_of(classes) << shift;
        c.point |= class_mask<6>(classes) << shift;
        c.sign |= class_mask<5>(classes) << shift;
        c.comma |= class_mask<4>(classes) << shift;
        c.carriage_return |= class_mask<2>(classes) << shift;
        c.line_feed |= class_mask<1>(classes) << shift;
        c.exponent |= bits_of(_mm256_or_si256(_mm256_slli_epi16(letters, 7), _mm256_slli_epi16(letters, 6))) << shift;
        c.star |= class_mask<2>(letters) << shift;
        c.other |= bits_of(_mm256_cmpeq_epi8(_mm256_or_si256(classes, letters), _mm256_setzero_si256())) << shift;
    }
    return c;
}

// Each byte's previous one, the byte before a half's first taken from before.
inline __m256i previous(__m256i current, __m256i before) {
    return _mm256_alignr_epi8(current, _mm256_permute2x128_si256(before, current, 0x21), 15);
}

// The check of common blocks in the vector registers: the pairs of bytes the number
// grammar forbids are found byte by byte against the byte before (kept from the block
// before), together with the bytes only the whole check decides, in one mask; of the
// rest only the masks the blocks' loop needs are taken.
class CommonBlocksAvx2 {
public:
    CommonBlock operator()(const unsigned char* block, const Carry& carry) {
        const __m256i low_nibble = _mm256_set1_epi8(0x0F);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i ones = _mm256_set1_epi8(-1);
        const __m256i low_table = table(low_classes);
        const __m256i high_table = table(high_classes);
        const __m256i low_letter_table = table(low_letters);
        const __m256i high_letter_table = table(high_letters);
        Mask token = 0;
        Mask point = 0;
        Mask exponent = 0;
        Mask comma = 0;
        Mask line_feed = 0;
        Mask rare = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
            const __m256i low = _mm256_and_si256(bytes, low_nibble);
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibble);
            const __m256i classes =
                _mm256_and_si256(_mm256_shuffle_epi8(low_table, low), _mm256_shuffle_epi8(high_table, high));
            const __m256i letters = _mm256_and_si256(_mm256_shuffle_epi8(low_letter_table, low),
                                                     _mm256_shuffle_epi8(high_letter_table, high));
            const __m256i exponent_letters = _mm256_and_si256(letters, _mm256_set1_epi8(exponent_bit | fortran_exponent_bit));
            // Signs, points and digits; with the exponent letters, the bytes of values.
            const __m256i mantissa_bytes = _mm256_and_si256(classes, _mm256_set1_epi8(char(sign_bit | point_bit | digit_bit)));
            const __m256i not_exponent = _mm256_cmpeq_epi8(exponent_letters, zero);
            const __m256i is_token = _mm256_xor_si256(
                _mm256_cmpeq_epi8(_mm256_or_si256(mantissa_bytes, exponent_letters), zero), ones);
            const __m256i is_digit = _mm256_cmpgt_epi8(zero, classes);  // the digit bit is the top one
            const __m256i is_point = _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(point_bit)),
                                                       _mm256_set1_epi8(point_bit));
            const __m256i is_sign = _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(sign_bit)),
                                                      _mm256_set1_epi8(sign_bit));
            const __m256i is_line_feed = _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(line_feed_bit)),
                                                           _mm256_set1_epi8(line_feed_bit));
            const __m256i is_carriage_return =
                _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(carriage_return_bit)),
                                  _mm256_set1_epi8(carriage_return_bit));

            const __m256i digit_before = previous(is_digit, digit_);
            const __m256i point_after_digit = _mm256_and_si256(is_point, digit_before);
            const __m256i mantissa_before = _mm256_or_si256(digit_before, previous(point_after_digit, point_after_digit_));
            const __m256i token_before = previous(is_token, token_);
            const __m256i sign_point_digit_before = previous(mantissa_bytes, mantissa_);
            const __m256i carriage_return_before = previous(is_carriage_return, carriage_return_);

            // A sign after a sign, a point or a digit.
            __m256i bad = _mm256_andnot_si256(_mm256_cmpeq_epi8(sign_point_digit_before, zero), is_sign);
            // No digit before an exponent letter or a value's end.
            const __m256i value_end = _mm256_andnot_si256(is_token, token_before);
            const __m256i needs_mantissa = _mm256_or_si256(_mm256_andnot_si256(not_exponent, ones), value_end);
            bad = _mm256_or_si256(bad, _mm256_andnot_si256(mantissa_before, needs_mantissa));
            // A CR inside a line.
            bad = _mm256_or_si256(bad, _mm256_andnot_si256(is_line_feed, carriage_return_before));
            // A star, a slash or any other byte without a class.
            bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(_mm256_or_si256(classes, exponent_letters), zero));

            digit_ = is_digit;
            point_after_digit_ = point_after_digit;
            token_ = is_token;
            mantissa_ = mantissa_bytes;
            carriage_return_ = is_carriage_return;

            const int shift = 32 * half;
            token |= bits_of(is_token) << shift;
            point |= bits_of(is_point) << shift;
            exponent |= bits_of(_mm256_andnot_si256(not_exponent, ones)) << shift;
            comma |= class_mask<4>(classes) << shift;
            line_feed |= bits_of(is_line_feed) << shift;
            rare |= bits_of(bad) << shift;
        }
        CommonBlock found;
        found.next = carry;
        rare |= point & after_a_start(token, point, found.next.in_point);
        rare |= (point | exponent) & after_a_start(token, exponent, found.next.in_exponent);
        const Mask token_before = token << 1 | carry.token;
        found.starts = token & ~token_before;
        found.nulls = comma & after_a_start(~found.starts, comma, found.next.after_comma);
        found.line_feed = line_feed;
        found.next.token = token >> 63;
        found.common = rare == 0;
        return found;
    }

private:
    // The last half's bytes, as the next half's first byte sees the byte before it.
    __m256i digit_ = _mm256_setzero_si256();
    __m256i point_after_digit_ = _mm256_setzero_si256();
    __m256i token_ = _mm256_setzero_si256();
    __m256i mantissa_ = _mm256_setzero_si256();
    __m256i carriage_return_ = _mm256_setzero_si256();
};

}  // namespace

RowCheck check_rows_avx2(const unsigned char* first, const unsigned char* last, long long wanted, bool after_value) {
    return check_rows(first, last, wanted, after_value, classify_avx2, CommonBlocksAvx2{});
}

}  // namespace stationspec::text
#endif
