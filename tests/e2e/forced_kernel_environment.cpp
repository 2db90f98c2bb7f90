// For the end-to-end suite run once on each kernel of the check of skipped rows
// (STATIONSPEC_KERNEL set by the test's registration): where this processor lacks the
// kernel named, the program would check with another one, so the run is skipped instead.
#include <gtest/gtest.h>

#include <cstdlib>

#include "scan/row_check.h"

namespace {

class ForcedKernel final : public ::testing::Environment {
public:
    void SetUp() override {
        const char* forced = std::getenv("STATIONSPEC_KERNEL");
        const auto choice =
            stationspec::scan::choose_row_check(forced, stationspec::scan::processor_instruction_sets());
        // The "[  SKIPPED ]" mark tells the test runner that nothing ran.
        if (!choice.warning.empty()) GTEST_SKIP() << "[  SKIPPED ] " << choice.warning;
    }
};

const auto* const forced_kernel = ::testing::AddGlobalTestEnvironment(new ForcedKernel);

}  // namespace
