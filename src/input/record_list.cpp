/*
 * Steps through one file's records and hands each header to a callback once its rows have been
 * read past.
 */
#include "input/record_list.h"

namespace stationspec::input {

void list_records(io::LineSource& source, const std::function<void(const ListedRecord&)>& each) {
    core::SpectrumFileHeader header;
    if (read_file_header(source, header) == HeaderResult::end_of_file) return;
    core::EnergyMatrix matrix;
    SkippedRows skipped;
    skipped.reset(header.nd);
    ListedRecord listed;
    listed.nf = header.nf;
    listed.nd = header.nd;
    while (read_record_header(source, listed.record)) {
        read_record_rows(source, header, matrix, skipped, false);
        // The same object is refilled for the next record, so a callback must copy what it keeps.
        each(listed);
    }
}

}  // namespace stationspec::input
