// A stand-in until the series run exists, so that the command line can be built and tested.
#include <cstdio>

#include "run/series_run.h"

namespace stationspec::run {

int run_series(const SeriesRequest&) {
    std::fputs("stationspec: the run of stations from the command line is not built yet\n", stderr);
    return 2;
}

}  // namespace stationspec::run
