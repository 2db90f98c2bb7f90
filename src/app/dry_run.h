#pragma once
// What a run would do, told before an hours-long job rather than found after it: the
// files it would read, the stations and their outputs. Nothing is written.
#include <cstdio>
#include <string>
#include <vector>

#include "app/series_run.h"

namespace stationspec::app {

// Writes the plan of a request; returns 0, or 1 when out cannot take it. A series named by
// its first file lists the names predicted step by step that exist. The refusals the run
// would make of its files (a first file that does not open, a later file of the list that
// is an output) are added to refusals, each as the run would say it.
int show_dry_run(const SeriesRequest& request, std::FILE* out, std::vector<std::string>& refusals);

}  // namespace stationspec::app
