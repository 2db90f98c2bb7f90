#include "scan/row_check.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "scan/row_check_classes.h"

namespace stationspec::scan {
namespace {

constexpr unsigned every_set = sse42_set | popcnt_set | avx2_set | bmi1_set | bmi2_set;

#if defined(__x86_64__) || defined(__i386__)
TEST(RowCheckChoice, TheVariableForcesAKernelTheProcessorHasAndOtherwiseTheFastestRunsWithAWarning) {
    struct Case {
        const char* forced;
        unsigned has;
        std::string kernel;
        std::string warning;  // a part of it; empty when there is none
    };
    const Case cases[] = {
        {nullptr, every_set, "avx2", ""},
        {"", every_set, "avx2", ""},
        {nullptr, sse42_set | popcnt_set, "sse42", ""},
        {nullptr, sse42_set, "portable", ""},
        {"portable", every_set, "portable", ""},
        {"sse42", every_set, "sse42", ""},
        {"avx2", every_set, "avx2", ""},
        // AVX2 without BMI2 is not enough for the AVX2 kernel.
        {"avx2", every_set & ~bmi2_set, "sse42",
         "STATIONSPEC_KERNEL=avx2: this processor lacks the instructions of that kernel; the sse42 kernel"},
        {"sse42", 0, "portable", "STATIONSPEC_KERNEL=sse42: this processor lacks"},
        {"AVX2", every_set, "avx2", "STATIONSPEC_KERNEL=AVX2: no such kernel (avx2, sse42, portable); the avx2 kernel"},
        {"sse4.2", 0, "portable", "no such kernel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.forced == nullptr ? "(unset)" : c.forced) + " on " + std::to_string(c.has));
        const RowCheckChoice choice = choose_row_check(c.forced, c.has);
        ASSERT_NE(choice.variant, nullptr);
        EXPECT_EQ(choice.variant->name, c.kernel);
        if (c.warning.empty()) {
            EXPECT_EQ(choice.warning, "");
        } else {
            EXPECT_NE(choice.warning.find(c.warning), std::string::npos) << choice.warning;
            EXPECT_EQ(choice.warning.find('\n'), std::string::npos);
        }
    }
}
#endif

TEST(RowCheckChoice, ThePortableKernelRunsOnAnyProcessorAndIsTheLastOfThoseItRuns) {
    const RowCheckChoice choice = choose_row_check("portable", 0);
    EXPECT_EQ(choice.warning, "");
    EXPECT_EQ(choice.variant->check, built_row_checks().back().check);
    EXPECT_EQ(row_check_variants().back().check, built_row_checks().back().check);
    for (const RowCheckVariant& kernel : row_check_variants()) {
        EXPECT_EQ(kernel.needs & ~processor_instruction_sets(), 0u) << kernel.name;
    }
}

// The kernels' tables are made from the byte classes, each bit a set of bytes; the check
// that they give each byte exactly its bits is what stops a set the nibbles cannot select.
TEST(NibbleTables, ASetThatIsNotEveryPairOfItsNibblesIsRefused) {
    const std::array<ByteSet, 8> selectable = {bytes_of(ByteClass::digit), bytes_of(ByteClass::sign),
                                               bytes_of(ByteClass::exponent).except("Qq")};
    EXPECT_TRUE(nibbles_give(nibble_tables(selectable), selectable, every_byte_set));
    // Blank and tab together (0x20, 0x09) would also select 0x00 and 0x29.
    const std::array<ByteSet, 8> blanks = {bytes_of(ByteClass::blank)};
    EXPECT_FALSE(nibbles_give(nibble_tables(blanks), blanks, every_byte_set));
    // Every exponent letter (D, E, Q in either case) would also select T, U, A and more.
    const std::array<ByteSet, 8> letters = {bytes_of(ByteClass::exponent)};
    EXPECT_FALSE(nibbles_give(nibble_tables(letters), letters, every_byte_set));
    // Bytes left out of care may get any bits.
    EXPECT_TRUE(nibbles_give(nibble_tables(blanks), blanks, bytes_of(ByteClass::blank)));
}

TEST(ByteClasses, EachByteHasTheClassTheReadGivesIt) {
    struct Case {
        char byte;
        ByteClass of;
    };
    const Case cases[] = {{' ', ByteClass::blank},      {'\t', ByteClass::blank},
                          {',', ByteClass::comma},      {'/', ByteClass::slash},
                          {'0', ByteClass::digit},      {'9', ByteClass::digit},
                          {'+', ByteClass::sign},       {'-', ByteClass::sign},
                          {'.', ByteClass::point},      {'q', ByteClass::exponent},
                          {'D', ByteClass::exponent},   {'*', ByteClass::star},
                          {'\n', ByteClass::line_feed}, {'\r', ByteClass::carriage_return},
                          {'F', ByteClass::other},      {'\v', ByteClass::other},
                          {'\0', ByteClass::other},     {':', ByteClass::other}};
    for (const Case& c : cases) EXPECT_EQ(class_of(std::uint8_t(c.byte)), c.of) << int(c.byte);
    EXPECT_EQ(class_of(0xB0), ByteClass::other);
}

}  // namespace
}  // namespace stationspec::scan
