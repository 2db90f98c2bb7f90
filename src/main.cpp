#include <cstdio>
#include <exception>

#include "run/driver.h"
#include "text/failure.h"

int main() {
    try {
        return stationspec::run::run_conversion(stdin, stdout);
    } catch (const stationspec::text::RunFailure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "stationspec: %s\n", failure.what());
        return 1;
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "stationspec: unexpected failure: %s\n", failure.what());
        return 1;
    }
}
