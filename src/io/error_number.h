#pragma once
// The reason a system call gave for its failure.
#include <cerrno>

namespace stationspec::io {

// errno, or the fallback where the call that failed set none (a short write sets none).
inline int error_or(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace stationspec::io
