/*
 * Matches the instruction sets each kernel needs against those the processor has, and so decides
 * which kernel checks the skipped rows. One constant table drives the list of runnable kernels,
 * the choice by name or speed, and the names a warning lists. The processor's list and the default
 * choice are each worked out on first use and then kept.
 */
#include "scan/row_check.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace stationspec::scan {

namespace {

// The order is the ranking: the first entry whose needs are met counts as the fastest. The
// portable entry needs nothing, so every search finds a kernel, and choose_row_check relies on
// that when it reads fastest->name.
constexpr RowCheckVariant every_kernel[] = {
#if defined(__x86_64__) || defined(__i386__)
    // Every processor with AVX2 has BMI1 and BMI2, but the kernel checks for them all the same.
    {"avx2", avx2::check_rows, avx2_set | popcnt_set | bmi1_set | bmi2_set},
    {"sse42", sse42::check_rows, sse42_set | popcnt_set},
#endif
    {"portable", portable::check_rows, 0},
};
constexpr std::size_t kernel_count = std::size(every_kernel);

struct Runnable {
    std::array<RowCheckVariant, kernel_count> list{};
    std::size_t count = 0;

    Runnable() {
        const unsigned has = processor_instruction_sets();
        for (const RowCheckVariant& kernel : every_kernel) {
            // Taken when no needed bit is missing: sse42 needs 1 | 2 = 3, so a processor with only
            // bit 1 leaves 2 over and the kernel is left out.
            if ((kernel.needs & ~has) == 0) list[count++] = kernel;
        }
    }
};

const Runnable& runnable() {
    // Lives until the program ends, so the span row_check_variants gives into its list stays
    // valid.
    static const Runnable found;
    return found;
}

std::string kernel_names() {
    std::string names;
    for (const RowCheckVariant& kernel : every_kernel) {
        if (!names.empty()) names += ", ";
        names += kernel.name;
    }
    return names;
}

}  // namespace

std::span<const RowCheckVariant> built_row_checks() { return every_kernel; }

unsigned processor_instruction_sets() {
    unsigned has = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.2")) has |= sse42_set;
    if (__builtin_cpu_supports("popcnt")) has |= popcnt_set;
    if (__builtin_cpu_supports("avx2")) has |= avx2_set;
    if (__builtin_cpu_supports("bmi")) has |= bmi1_set;
    if (__builtin_cpu_supports("bmi2")) has |= bmi2_set;
#endif
    return has;
}

std::span<const RowCheckVariant> row_check_variants() { return {runnable().list.data(), runnable().count}; }

RowCheckChoice choose_row_check(const char* forced, unsigned has) {
    const RowCheckVariant* fastest = nullptr;
    for (const RowCheckVariant& kernel : every_kernel) {
        if ((kernel.needs & ~has) == 0) {
            fastest = &kernel;
            break;
        }
    }
    if (forced == nullptr || *forced == '\0') return {fastest, {}};
    const std::string_view name(forced);
    for (const RowCheckVariant& kernel : every_kernel) {
        if (name != kernel.name) continue;
        if ((kernel.needs & ~has) == 0) return {&kernel, {}};
        return {fastest, "stationspec: STATIONSPEC_KERNEL=" + std::string(name) +
                             ": this processor lacks the instructions of that kernel; the " + fastest->name +
                             " kernel checks the skipped rows"};
    }
    return {fastest, "stationspec: STATIONSPEC_KERNEL=" + std::string(name) + ": no such kernel (" + kernel_names() +
                         "); the " + fastest->name + " kernel checks the skipped rows"};
}

RowCheckKernel chosen_row_check() {
    // With no name forced the warning is always empty, so only the kernel is kept.
    static const RowCheckKernel chosen = choose_row_check(nullptr, processor_instruction_sets()).variant->check;
    return chosen;
}

}  // namespace stationspec::scan
