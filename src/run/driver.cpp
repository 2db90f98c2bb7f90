#include "run/driver.h"

namespace stationspec::run {
int run_conversion(std::FILE*, std::FILE*) { return 0; }
}  // namespace stationspec::run
