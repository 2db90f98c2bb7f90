#pragma once
// Every record of one time-step file, as its header line gives it: the stations a file
// holds, for a listing. The rows are passed over by the station scan's quick check.
#include <functional>

#include "input/spectrum_file.h"
#include "io/line_source.h"

namespace stationspec::input {

struct ListedRecord {
    core::RecordHeader record;
    int nf = 0;
    int nd = 0;
};

// Reads the opened file from its first line and gives each record in turn, until the
// file ends at a record header line (or holds none). A failure in the header or the rows
// is thrown as core::RunFailure, after the records before it were given.
void list_records(io::LineSource& source, const std::function<void(const ListedRecord&)>& each);

}  // namespace stationspec::input
