#pragma once
// How many jobs a run may have: those asked for, within what the process's limits on
// descriptors (ulimit -n) and address space (ulimit -v) leave room for.
#include <cstdint>

namespace stationspec::engine {

// The files a run scans at once: those requested (0: one per core the process may run on,
// at most input::jobs_worth_having), but no more workers than fit an
// address-space limit (ulimit -v) with room to spare. Each worker thread reserves its own
// stack and allocation arena, some tens of MiB of address space, which such a limit is
// often too tight for; a worker that cannot allocate could not even report it.
// No more workers, either, than the descriptors left can serve (see jobs_within_descriptors).
unsigned jobs_for_run(unsigned requested);

// The descriptors the process may still open beyond what jobs_for_run counted for its
// jobs, the run's own and the outputs kept open; as many as there may be when the limit
// is too loose to count them.
std::uint64_t spare_descriptors(unsigned jobs);

// The descriptors the run's own thread keeps for itself: the file it reads, the output it
// writes, a run report, and some to spare.
inline constexpr std::uint64_t descriptors_kept_for_the_run = 6;

// The jobs that free descriptors can serve. Each job holds up to two at once: a file
// scanned ahead and an output written for a station's share of a step; an open that fails
// (a predicted name that does not exist) takes one for a moment too, so workers that could
// reach the limit would make the run's own open of its next file or output fail at random.
// With too few for more, one job: every file read and written on the run's own thread.
unsigned jobs_within_descriptors(unsigned jobs, std::uint64_t free_descriptors);

// A quarter of a GiB of address space for each file scanned at once.
inline constexpr std::uint64_t address_space_per_job = std::uint64_t(256) << 20;

// The jobs an address-space limit of this many bytes leaves room for; always one at least.
unsigned jobs_within_address_space(unsigned jobs, std::uint64_t address_space);

}  // namespace stationspec::engine
