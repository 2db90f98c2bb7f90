/*
 * Lowers a requested job count to what the process's descriptor and address-space limits can
 * carry, never below one. jobs_for_run takes the count from input::default_jobs, caps it by
 * descriptors, then by address space; a limit that is absent or cannot be read caps nothing.
 * spare_descriptors subtracts the same reserves to tell what is left over.
 */
#include "engine/run_limits.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "input/read_ahead.h"
#include "io/staged_file.h"

namespace stationspec::engine {

namespace {

// The descriptors this process may still open, when a tight limit makes them worth
// counting; nothing under a limit of thousands, which no run's jobs come near.
std::optional<std::uint64_t> free_descriptors() {
    constexpr rlim_t worth_counting = 4096;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > worth_counting) {
        return std::nullopt;
    }
    std::uint64_t open = 0;
    // F_GETFD fails on a number that is not open, so this counts open descriptors without changing
    // them.
    for (int descriptor = 0; rlim_t(descriptor) < limit.rlim_cur; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1) ++open;
    }
    return std::uint64_t(limit.rlim_cur) - std::min<std::uint64_t>(open, limit.rlim_cur);
}

}  // namespace

unsigned jobs_within_descriptors(unsigned jobs, std::uint64_t free_descriptors) {
    if (free_descriptors <= descriptors_kept_for_the_run) return 1;
    // With 20 free, (20 - 6) / 2 = 7 jobs. The return above keeps the unsigned subtraction from
    // wrapping.
    const std::uint64_t served = (free_descriptors - descriptors_kept_for_the_run) / 2;
    return unsigned(std::clamp<std::uint64_t>(served, 1, std::max(jobs, 1u)));
}

unsigned jobs_within_address_space(unsigned jobs, std::uint64_t address_space) {
    // The minimum is taken in 64 bits, before narrowing: a 1 GiB limit allows 4 jobs, and one
    // under 256 MiB gives 0, raised to 1.
    return std::clamp(unsigned(std::min<std::uint64_t>(address_space / address_space_per_job, jobs)), 1u,
                      std::max(jobs, 1u));
}

std::uint64_t spare_descriptors(unsigned jobs) {
    const std::optional<std::uint64_t> free = free_descriptors();
    if (!free) return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t used =
        io::StagedFiles::kept_open_bound() + descriptors_kept_for_the_run + 2 * std::uint64_t(std::max(jobs, 1u));
    // Reserves larger than the free count give 0 instead of wrapping to a huge number.
    return *free - std::min(*free, used);
}

unsigned jobs_for_run(unsigned requested) {
    unsigned jobs = input::default_jobs(requested, nullptr, input::usable_cores());
    if (const std::optional<std::uint64_t> free = free_descriptors()) {
        // The output files kept open between steps take theirs from the same limit.
        const std::uint64_t kept = io::StagedFiles::kept_open_bound();
        // Takes off the outputs' share first; if that uses up all that is free, the run gets one
        // job.
        jobs = jobs_within_descriptors(jobs, *free - std::min(*free, kept));
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
    return jobs_within_address_space(jobs, std::uint64_t(limit.rlim_cur));
}

}  // namespace stationspec::engine
