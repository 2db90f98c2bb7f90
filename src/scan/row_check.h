#pragma once
// The check of skipped rows a block of 64 bytes at a time: the bytes of the rows that the
// station scan passes over are classed (digits, points, signs, exponent letters, blanks,
// commas, stars, line ends), and the pairs of bytes the number grammar forbids, the nulls
// and the values are found from masks of those classes, none of them converted. The check
// goes from one row of a record into the next, each block classed once. Where a block
// holds anything the masks cannot decide (a slash, a malformed value, a repeat cut by the
// block's edge, a line end at the edge of the bytes), the check stops
// before it and the exact skip goes on from a value's start.
//
// One kernel per instruction set, the fastest the processor runs chosen once, unless the
// run names one (avx2, sse42 or portable: the program's STATIONSPEC_KERNEL), so that the
// end-to-end tests run on each kernel the processor has.
#include <cstddef>
#include <span>
#include <string>

namespace stationspec::scan {

inline constexpr std::ptrdiff_t row_check_block = 64;

// A row of a record that the check took to its end.
struct RowEnd {
    const unsigned char* end = nullptr;        // where the row's read ended
    const unsigned char* next_line = nullptr;  // after the LF that ends the row's last line; none past the blocks
    long lines = 0;                            // line feeds from the row's start to end
    bool every_value = true;                   // none of its values was a null
};

// What the check found from its first byte up to resume.
struct RowCheck {
    const unsigned char* resume = nullptr;  // where the exact skip goes on, or where the run ended
    long long values = 0;                   // values given or left null before resume
    long lines = 0;                         // line feeds before resume
    bool every_value = true;                // none of those values was a null
    bool after_value = false;               // a value came last (a comma then only separates)
    bool finished = false;                  // the run's last value ends at resume
    // The end of the block the check could not decide: the exact skip passes it before
    // the check is tried again.
    const unsigned char* undecided_until = nullptr;
    // The runs taken to their end, the first being the one the check started in; their
    // ends are in the check's ends, and the other fields tell of the first.
    int rows = 0;
};

// Checks the blocks in [first, last) that end before last, from first, which is at the
// start of a line, of a value or of the blanks after one; the run wants at least one more
// value, and after_value tells whether a value came last before first. Once that run is
// complete, up to more_rows further runs of per_row values (each from the line after the
// one where the run before ended) are taken, as long as the blocks decide them whole;
// ends has room for 1 + more_rows.
using RowCheckKernel = RowCheck (*)(const unsigned char* first, const unsigned char* last, long long wanted,
                                    bool after_value, long long per_row, int more_rows, RowEnd* ends);

// The kernels, each compiled for its instruction set in a namespace of its own.
namespace portable {
RowCheck check_rows(const unsigned char* first, const unsigned char* last, long long wanted, bool after_value,
                    long long per_row, int more_rows, RowEnd* ends);
}
namespace sse42 {
RowCheck check_rows(const unsigned char* first, const unsigned char* last, long long wanted, bool after_value,
                    long long per_row, int more_rows, RowEnd* ends);
}
namespace avx2 {
RowCheck check_rows(const unsigned char* first, const unsigned char* last, long long wanted, bool after_value,
                    long long per_row, int more_rows, RowEnd* ends);
}

// The instruction sets a kernel takes besides the processor's base ones.
enum InstructionSet : unsigned {
    sse42_set = 1u << 0,
    popcnt_set = 1u << 1,
    avx2_set = 1u << 2,
    bmi1_set = 1u << 3,
    bmi2_set = 1u << 4,
};

struct RowCheckVariant {
    const char* name;  // as STATIONSPEC_KERNEL names it
    RowCheckKernel check;
    unsigned needs = 0;  // the instruction sets it takes
};

// Every kernel this build has, the fastest first; the portable one, last, runs anywhere.
std::span<const RowCheckVariant> built_row_checks();

// The instruction sets of this processor that some kernel takes.
unsigned processor_instruction_sets();

// The kernels this processor runs, the fastest first; the portable one is always there.
std::span<const RowCheckVariant> row_check_variants();

// The kernel for a run: the one that forced names (the value of STATIONSPEC_KERNEL), or
// the fastest of those with every instruction set in has. A name that is no kernel, or
// one that needs a set has lacks, is not taken: the fastest runs, and warning tells why.
struct RowCheckChoice {
    const RowCheckVariant* variant = nullptr;
    std::string warning;  // empty when the choice is as asked
};
RowCheckChoice choose_row_check(const char* forced, unsigned has);

// The fastest kernel this processor runs, chosen on the first call: the one a scan takes
// unless it is given another.
RowCheckKernel chosen_row_check();

}  // namespace stationspec::scan
