/*
 * Moves the finished message into a RunFailure and throws it, never returning.
 */
#include "text/failure.h"

#include <utility>

namespace stationspec::text {

void fail(std::string message) { throw RunFailure(std::move(message)); }

}  // namespace stationspec::text
