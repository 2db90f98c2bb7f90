/*
 * Gives every failure one way out: the shorter forms of fail build a Failure and pass it on to the
 * single throw.
 */
#include "core/failure.h"

#include <ostream>
#include <utility>

namespace stationspec::core {

std::ostream& operator<<(std::ostream& out, const Failure& failure) { return out << failure.message; }

void fail(Failure failure) { throw RunFailure(std::move(failure)); }

void fail(FailureKind kind, std::string message) { fail(Failure{kind, {}, 0, std::move(message)}); }

void fail(std::string message) { fail(FailureKind::internal, std::move(message)); }

// Extends a copy, so the failure passed in keeps its message.
void fail_further(const RunFailure& failure, std::string_view more) {
    Failure further = failure.failure();
    further.message += more;
    fail(std::move(further));
}

}  // namespace stationspec::core
