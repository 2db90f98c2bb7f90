#pragma once
// What a run would do, told before an hours-long job rather than found after it: the
// files it would read, the stations and their outputs. Nothing is written.
#include <cstdio>

#include "app/series_run.h"

namespace stationspec::app {

// Writes the plan of a request that passed every check made before a run; returns 0.
// A series named by its first file lists the names predicted step by step that exist;
// a first file that does not open fails as the run would (core::RunFailure).
int show_dry_run(const SeriesRequest& request, std::FILE* out);

}  // namespace stationspec::app
