/*
 * Finds out which row-check kernels this processor can run and offers them as a list, widest
 * vectors first, whose first entry is the default. The portable kernel ends the list on every
 * processor, so there is always a first entry.
 */
#include "text/row_check.h"

namespace stationspec::text {

RowCheck check_rows_portable(const unsigned char* first, const unsigned char* last, long long wanted,
                             bool after_value, long long per_row, int more_rows, RowEnd* ends);
#if defined(__x86_64__) || defined(__i386__)
RowCheck check_rows_sse42(const unsigned char* first, const unsigned char* last, long long wanted,
                             bool after_value, long long per_row, int more_rows, RowEnd* ends);
RowCheck check_rows_avx2(const unsigned char* first, const unsigned char* last, long long wanted,
                             bool after_value, long long per_row, int more_rows, RowEnd* ends);
#endif

namespace {

struct Variants {
    RowCheckVariant list[3];
    std::size_t count = 0;

    Variants() {
#if defined(__x86_64__) || defined(__i386__)
        // Fills in the processor data that __builtin_cpu_supports reads, which matters if a static
        // constructor gets here before the runtime has done so.
        __builtin_cpu_init();
        // The kernels use POPCNT besides their vector instructions, the AVX2 one BMI1 and BMI2.
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
            __builtin_cpu_supports("bmi2")) {
            list[count++] = {"avx2", check_rows_avx2};
        }
        if (__builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt")) {
            list[count++] = {"sse4.2", check_rows_sse42};
        }
#endif
        list[count++] = {"portable", check_rows_portable};
    }
};

const Variants& variants() {
    // Built once, on the first call, and kept until the program exits, so spans handed out stay
    // valid.
    static const Variants found;
    return found;
}

}  // namespace

std::span<const RowCheckVariant> row_check_variants() { return {variants().list, variants().count}; }

RowCheckKernel chosen_row_check() { return variants().list[0].check; }

}  // namespace stationspec::text
