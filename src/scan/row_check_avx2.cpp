// The check of skipped rows with AVX2: a block is two 32-byte halves, classed by nibble
// look-ups, each class's mask taken with one shift and one movemask; the pairs of bytes of
// the quick look are tested a half at a time.
#if defined(__x86_64__) || defined(__i386__)
#ifndef __AVX2__
#error "row_check_avx2.cpp is built with -mavx2"
#endif
// Every processor with AVX2 has the bit manipulations of BMI1 and BMI2 (andn, blsr, shlx):
// the kernel takes them too, and the dispatch checks for them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi,bmi2"))), apply_to = function)
#else
#pragma GCC target("bmi,bmi2")
#endif
#include <immintrin.h>

#include <array>
#include <cstdint>

#define STATIONSPEC_ROW_CHECK_TARGET avx2
#include "scan/row_check_blocks.h"
#include "scan/row_check_x86.h"

namespace stationspec::scan::avx2 {

namespace {

struct Avx2 {
    using Vector = __m256i;
    static constexpr int width = 32;
    static Vector splat(char c) { return _mm256_set1_epi8(c); }
    static Vector table(const std::array<std::uint8_t, 16>& entries) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data())));
    }
    static Vector load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector high_nibbles(Vector bytes, Vector low_nibble) {
        return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibble);
    }
    static Vector look_up(Vector table, Vector indices) { return _mm256_shuffle_epi8(table, indices); }
    static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
    static Vector shift_left(Vector v, int bits) { return _mm256_slli_epi16(v, bits); }
    static Mask top_bits(Vector v) { return Mask(std::uint32_t(_mm256_movemask_epi8(v))); }
    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector add_saturated(Vector a, Vector b) { return _mm256_adds_epu8(a, b); }
    static Vector least(Vector a, Vector b) { return _mm256_min_epu8(a, b); }
    static bool any_set(Vector a, Vector b) { return _mm256_testz_si256(a, b) == 0; }
    // The lanes are 16 bytes: the byte before the upper lane's first is the lower lane's last.
    static Vector shift_in(Vector v, Vector before) {
        return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 15);
    }
};

struct Avx2Kernel {
    static BlockClasses classify(const unsigned char* block) { return classify_by_nibbles<Avx2>(block); }
    using Look = QuickLook<Avx2>;
    using LookWithLineEndPairs = QuickLook<Avx2, true>;
};

}  // namespace

RowCheck check_rows(const unsigned char* first, const unsigned char* last, long long wanted, bool after_value,
                    long long per_row, int more_rows, RowEnd* ends) {
    return check_rows_with(first, last, wanted, after_value, per_row, more_rows, ends, Avx2Kernel{});
}

}  // namespace stationspec::scan::avx2
#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
