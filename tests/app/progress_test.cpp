// What the console of a command-line run shows, by the options and by which of standard
// output and error are terminals.
#include "app/progress.h"

#include <gtest/gtest.h>

namespace stationspec::app {
namespace {

struct PlanCase {
    ConsoleOptions options;
    bool err_terminal;
    ConsolePlan plan;  // progress line, next names, end report, every station
};

TEST(ConsolePlan, FollowsTheOptionsAndTheTerminals) {
    using V = Verbosity;
    using P = ProgressMode;
    const PlanCase cases[] = {
        {{V::normal, P::automatic}, true, {true, false, true, false}},
        // Without -v the next names are left out wherever standard output goes.
        {{V::normal, P::automatic}, false, {false, false, true, false}},
        {{V::verbose, P::automatic}, true, {true, true, true, true}},
        {{V::verbose, P::automatic}, false, {false, true, true, true}},
        {{V::quiet, P::automatic}, true, {false, false, false, false}},
        {{V::quiet, P::always}, false, {true, false, false, false}},
        {{V::normal, P::always}, false, {true, false, true, false}},
        {{V::verbose, P::never}, true, {false, true, true, true}},
    };
    for (const PlanCase& c : cases) {
        EXPECT_EQ(plan_console(c.options, c.err_terminal), c.plan)
            << int(c.options.verbosity) << " " << int(c.options.progress) << " " << c.err_terminal;
    }
}

TEST(ProgressText, GivesFilesMegabytesAndRate) {
    EXPECT_EQ(progress_text({3, 12'500'000, 0.5}), "files 3, 12.5 MB, 25.0 MB/s");
    EXPECT_EQ(progress_text({0, 0, 0.0}), "files 0, 0.0 MB, 0.0 MB/s");
}

}  // namespace
}  // namespace stationspec::app
