/*
 * Holds the scan of a whole file for many stations to what each station would get by reading the
 * file alone. A FileScanner reads a file once for a list of grid points, compose_header lays the
 * file's header over the one carried from earlier files, and compose_station lays a station's
 * result over its own matrix. The first tests pin single rules on small files written to a scratch
 * folder. The last one runs random series both ways, record by record through read_record and
 * through scan and compose, and compares every step bit by bit.
 */
#include "input/file_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/failure.h"
#include "input/spectrum_file.h"
#include "io/line_source.h"
#include "support/random_series.h"

namespace stationspec::input {
namespace {

namespace fs = std::filesystem;

// Gives the message of the RunFailure the action throws, or a fixed text if it throws none, so
// that a missing failure shows up in the comparison.
std::string failure_of(auto&& action) {
    try {
        action();
    } catch (const core::RunFailure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

// Gives each test an empty scratch folder and removes it afterwards, whether or not the test
// passed.
class FileScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        folder_ = fs::temp_directory_path() / ("ssscan" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& name, const std::string& contents) {
        const fs::path path = folder_ / name;
        // Binary mode keeps the line ends as given. The temporary stream closes here, so the file
        // is complete when its path is returned.
        std::ofstream(path, std::ios::binary) << contents;
        return path.string();
    }

    fs::path folder_;
};

// A record header line: two skipped columns, then I8, 2I5 and 3F7.0.
std::string record_line(int i, int j) {
    // Right-aligns a value in its columns. The value must fit the width, since the count of blanks
    // is an unsigned difference.
    auto field = [](int value, std::size_t width) {
        const std::string text = std::to_string(value);
        return std::string(width - text.size(), ' ') + text;
    };
    return "  98010100" + field(i, 5) + field(j, 5) + "    0.0    5.0   90.0\n";
}

const std::string header_2_by_3 = "2 3\n7 8 0.5\n0. 0. 270. 0.\n0.05 0.1\n";

std::vector<float> cells(const Overlay& overlay) {
    std::vector<float> shown;
    // Cells that no record has given a value yet show as -1, which none of the test files
    // contains.
    for (float value : overlay.values) shown.push_back(is_unassigned(value) ? -1.0f : value);
    return shown;
}

TEST_F(FileScanTest, EachRequestEndsWhereItsOwnReadWouldEnd) {
    // Lines 5 to 7: station 1; 8 to 10: station 2, whose nulls keep station 1's values;
    // 11: station 3, whose second row (line 13) is malformed; 14: station 4.
    const std::string path =
        write("a.spc", header_2_by_3 + record_line(1, 1) + "1 2 3\n, ,6\n" + record_line(2, 1) + "7,,9\n3*\n" +
                           record_line(3, 1) + "1 1 1\n2 x 2\n" + record_line(4, 1) + "0 0 0\n0 0 0\n");
    // Neither in the file's order nor free of repeats: (2,1) is asked for twice, and (9,9) is
    // nowhere in the file. Results come back in the order of the requests.
    const GridPoint requests[] = {{2, 1}, {1, 1}, {4, 1}, {3, 1}, {2, 1}, {9, 9}};
    FileScanner scanner;
    const FileScan scan = scanner.scan(path, requests);
    ASSERT_EQ(scan.outcome, FileOutcome::scanned);
    ASSERT_EQ(scan.stations.size(), 6u);

    const StationScan& first = scan.stations[1];
    ASSERT_EQ(first.outcome, StationOutcome::found);
    EXPECT_EQ(first.record.ni, 1);
    // The line ", ,6" holds two nulls and a 6. No record came before, so the two nulls leave their
    // cells unassigned.
    EXPECT_EQ(cells(first.overlay), (std::vector<float>{1, 2, 3, -1, -1, 6}));
    for (std::size_t k : {0u, 4u}) {
        const StationScan& second = scan.stations[k];
        ASSERT_EQ(second.outcome, StationOutcome::found);
        EXPECT_EQ(second.record.ni, 2);
        // "7,,9" keeps the 2 of station 1 in the middle, and "3*" is three nulls, which keep its
        // whole second row, the unassigned cells included.
        EXPECT_EQ(cells(second.overlay), (std::vector<float>{7, 2, 9, -1, -1, 6}));
    }
    const std::string malformed = "list-directed I/O syntax error, channel 11, file \"" + path +
                                  "\", line 13: expected the record's 2 rows of 3 numbers (its energies, one row a "
                                  "frequency)";
    for (std::size_t k : {2u, 3u, 5u}) {
        EXPECT_EQ(scan.stations[k].outcome, StationOutcome::failed);
        EXPECT_EQ(scan.stations[k].failure.kind, core::FailureKind::malformed_value);
        EXPECT_EQ(scan.stations[k].failure.line, 13);
        EXPECT_EQ(scan.stations[k].failure.message, malformed);
    }

    // The bound counts every record read, the station's own included.
    const FileScan bounded = scanner.scan(path, requests, nullptr, 2);
    EXPECT_EQ(bounded.stations[1].outcome, StationOutcome::found);
    EXPECT_EQ(bounded.stations[0].outcome, StationOutcome::found);
    // Station 3 is the third record. With a bound of 2 its malformed row is never reached, so the
    // outcome is the bound and not a failure.
    EXPECT_EQ(bounded.stations[3].outcome, StationOutcome::bound_reached);

    // A malformed record header line, or the end of the file, is no record.
    const std::string cut = write("b.spc", header_2_by_3 + record_line(1, 1) + "1 2 3\n4 5 6\n  9801x100    2    1\n");
    const FileScan ended = scanner.scan(cut, requests);
    EXPECT_EQ(ended.stations[1].outcome, StationOutcome::found);
    // The line for station 2 has a letter in its first number. That ends the records as the end of
    // the file would, so the station is absent, not failed.
    EXPECT_EQ(ended.stations[0].outcome, StationOutcome::absent);
    const FileScan empty = scanner.scan(write("c.spc", header_2_by_3), requests);
    EXPECT_EQ(empty.stations[1].outcome, StationOutcome::absent);
    EXPECT_FALSE(empty.no_room_failure);
}

TEST_F(FileScanTest, FileLevelEnds) {
    FileScanner scanner;
    const GridPoint request[] = {{1, 1}};
    EXPECT_EQ(scanner.scan((folder_ / "none.spc").string(), request).outcome, FileOutcome::cannot_open);
    // A header that breaks off, even before its first value, is the end of the series. Only a
    // value that is there and cannot be read, as the x below, is a header failure.
    EXPECT_EQ(scanner.scan(write("a.spc", ""), request).outcome, FileOutcome::series_end);
    EXPECT_EQ(scanner.scan(write("b.spc", "3\n"), request).outcome, FileOutcome::series_end);
    const std::string bad = write("c.spc", "2 3\n7 x 0.5\n");
    const FileScan failed = scanner.scan(bad, request);
    EXPECT_EQ(failed.outcome, FileOutcome::header_failure);
    EXPECT_EQ(failed.failure.kind, core::FailureKind::malformed_value);
    EXPECT_EQ(failed.failure.file, bad);
    EXPECT_EQ(failed.failure.message, "list-directed I/O syntax error, channel 11, file \"" + bad +
                                          "\", line 2: expected header line 2: two whole numbers and a number");
}

TEST_F(FileScanTest, HeaderNullsTakeTheCarriedHeader) {
    // nf is null; the reference angle and the second frequency too.
    const std::string path = write("a.spc", ",3\n7 8 0.5\n0.,0.,,0.\n0.25,,\n" + record_line(1, 1) + "1 2 3\n4 5 6\n");
    const GridPoint request[] = {{1, 1}};
    FileScanner scanner;
    // Without a carried header the scan cannot fill the nulls, so it asks for one instead of
    // guessing the grid.
    EXPECT_EQ(scanner.scan(path, request).outcome, FileOutcome::needs_carried_header);

    core::SpectrumFileHeader carried;
    // The carried values differ from those the file gives, so each result below shows its source:
    // nd goes from 5 to the file's 3, while nf stays 2 because the file leaves it null.
    carried.nf = 2;
    carried.nd = 5;
    carried.reference_angle = 300.0f;
    carried.frequencies.assign(60, 0.5f);
    const FileScan scan = scanner.scan(path, request, &carried);
    ASSERT_EQ(scan.outcome, FileOutcome::scanned);
    EXPECT_EQ(scan.stations[0].outcome, StationOutcome::found);
    compose_header(carried, scan.header);
    EXPECT_EQ(carried.nf, 2);
    EXPECT_EQ(carried.nd, 3);
    EXPECT_EQ(carried.reference_angle, 300.0f);
    // The list keeps its 60 entries although nf is 2. Only the entries the file gives are
    // replaced: the first becomes 0.25 and the second stays 0.5.
    EXPECT_EQ(carried.frequencies.size(), 60u);
    EXPECT_EQ(carried.frequencies[0], 0.25f);
    EXPECT_EQ(carried.frequencies[1], 0.5f);
}

// The station's matrix grows with every file its run reads; a file whose grid it cannot
// also take ends the run at the file's first record, whichever station that record is.
TEST_F(FileScanTest, ComposeEndsTheRunWhereTheStationsMatrixCannotGrow) {
    const std::string path = write("a.spc", "1 500\n7 8 0.5\n0. 0. 270. 0.\n0.05\n" + record_line(2, 2) + "500*1\n" +
                                                record_line(1, 1) + "500*2\n");
    core::EnergyMatrix sequential;
    // A matrix of 10000 rows by 1 column. To take 500 directions as well it would need 10000 by
    // 500, five million cells.
    fit_matrix(sequential, 10000, 1);
    io::LineSource source;
    ASSERT_TRUE(io::open_file_source(source, path, input::spectrum_channel));
    core::SpectrumFileHeader header;
    ASSERT_EQ(read_file_header(source, header), HeaderResult::read);
    core::RecordHeader record;
    SkippedRows skipped;
    // The failure comes while reading the first record, that of (2,2), although (1,1) is sought: a
    // station's own run reads every record it passes into its matrix. The message becomes the one
    // expected of compose_station.
    const std::string expected = failure_of([&] { read_record(source, header, record, sequential, skipped, 1, 1); });
    io::close_source(source);
    EXPECT_NE(expected.find("no room for a spectrum of 1 frequencies by 500 directions"), std::string::npos);

    const GridPoint request[] = {{1, 1}};
    FileScanner scanner;
    const FileScan scan = scanner.scan(path, request);
    // The scan finds the station because the file's grid is no trouble in itself. Only composing
    // brings in the station's matrix, so the failure can first show there.
    ASSERT_EQ(scan.stations[0].outcome, StationOutcome::found);
    core::EnergyMatrix grown;
    fit_matrix(grown, 10000, 1);
    const ComposedStep step = compose_station(grown, scan, scan.stations[0]);
    EXPECT_EQ(step.outcome, StationOutcome::failed);
    EXPECT_EQ(step.failure.kind, core::FailureKind::out_of_memory);
    EXPECT_EQ(step.failure.message, expected);

    // A station matrix of the usual size takes the same file.
    core::EnergyMatrix usual;
    EXPECT_EQ(compose_station(usual, scan, scan.stations[0]).outcome, StationOutcome::found);
    // The row "500*2" of (1,1) counts, not the "500*1" of the record before it.
    EXPECT_EQ(usual.at(1, 500), 2.0f);
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b);

// A file of many records, far larger than a read block, so that records stand over the
// buffer's refills: the stations' rows left in the file compose as the converted ones do,
// with LF or CR LF line ends, and with some rows that leave a value as it was.
TEST_F(FileScanTest, RowsLeftInTheFileComposeAsTheConvertedOnesOverRefills) {
    constexpr int nf = 28, nd = 35, stations = 300;
    // A fixed seed gives the same file in every run, so a failure can be repeated.
    std::mt19937_64 random(19980105);
    std::uniform_real_distribution<double> energy(0.0, 2.0);
    for (const std::string line_end : {"\n", "\r\n"}) {
        std::string text = "28 35" + line_end + "7 8 0.5" + line_end + "0. 0. 270. 0." + line_end;
        for (int i = 1; i <= nf; ++i)
            text += std::to_string(0.03 + 0.01 * i) + (i % 8 == 0 || i == nf ? line_end : " ");
        std::vector<GridPoint> requests;
        for (int s = 1; s <= stations; ++s) {
            requests.push_back({s, 7});
            std::string header = record_line(s, 7);
            // record_line() ends in a plain newline, which is dropped here so that the line can
            // end in the line end under test.
            text += header.substr(0, header.size() - 1) + line_end;
            for (int i = 1; i <= nf; ++i) {
                for (int j = 1; j <= nd; ++j) {
                    char value[32];
                    std::snprintf(value, sizeof value, "%.3E", energy(random));
                    // Now and then a null, which keeps the value of the record before.
                    text += s % 37 == 0 && i == 3 && j == 5 ? std::string(", ,") : std::string(value);
                    // Rows wrap after eight values, so the 35 directions take five lines, the last
                    // with three values.
                    text += j % 8 == 0 || j == nd ? line_end : " ";
                }
            }
        }
        // Makes sure the file spans many read blocks. In a smaller one few records or none would
        // stand across a refill.
        ASSERT_GT(text.size(), 8 * io::read_block_size);
        const std::string path = write("many.spc", text);
        FileScanner scanner;
        const FileScan converted = scanner.scan(path, requests);
        const FileScan left = scanner.scan(path, requests, nullptr, records_per_file_bound, io::FileKinds::regular_only,
                                           StationRows::left_in_file);
        ASSERT_EQ(left.outcome, FileOutcome::scanned);
        // Composing reads the rows from this file later, so the scan has to hand it over still
        // open.
        ASSERT_NE(left.file, nullptr);
        int rows_left = 0;
        for (std::size_t k = 0; k < requests.size(); ++k) {
            // Both matrices start out empty for each station, so nothing from the station before
            // can hide a difference.
            core::EnergyMatrix expected;
            core::EnergyMatrix got;
            ASSERT_EQ(compose_station(expected, converted, converted.stations[k]).outcome, StationOutcome::found);
            ASSERT_EQ(compose_station(got, left, left.stations[k]).outcome, StationOutcome::found);
            ASSERT_TRUE(same_bits(expected.cells, got.cells)) << "station " << k + 1;
            // Stations 37, 74 and so on up to 296 have a null. It takes its value from the record
            // before, so their own rows in the file do not suffice and the scan converts them
            // itself.
            EXPECT_EQ(left.stations[k].rows.has_value(), (k + 1) % 37 != 0) << "station " << k + 1;
            rows_left += left.stations[k].rows.has_value() ? 1 : 0;
        }
        // 300 / 37 is 8 in whole numbers, which leaves 292 stations with rows in the file.
        EXPECT_EQ(rows_left, stations - stations / 37);
    }
}

// A station's rows are read again from the file the scan kept open: a file changed in
// place or cut short since fails the station, naming the file and the record's line.
TEST_F(FileScanTest, RowsLeftInAFileThatChangedSinceFailTheirStation) {
    const std::string text =
        header_2_by_3 + record_line(1, 1) + "1 2 3\n4 5 6\n" + record_line(2, 1) + "7 8 9\n1 2 3\n";
    const std::vector<GridPoint> requests = {{1, 1}, {2, 1}};
    // Both ways touch the same spot, four characters before the end, which is the 2 in station 2's
    // last row "1 2 3".
    for (const bool cut : {false, true}) {
        const std::string path = write("changing.spc", text);
        FileScanner scanner;
        const FileScan scan = scanner.scan(path, requests, nullptr, records_per_file_bound, io::FileKinds::regular_only,
                                           StationRows::left_in_file);
        ASSERT_TRUE(scan.stations[1].rows.has_value());
        if (cut) {
            // The file now ends after "1 ", in the middle of station 2's last row.
            ASSERT_EQ(::truncate(path.c_str(), off_t(text.size() - 4)), 0);
        } else {
            // Opening for input and output writes into the existing file and keeps its length. An
            // ofstream by default would empty it first. The stream closes at the end of this
            // block, before anything is composed.
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(std::streamoff(text.size() - 4));
            file << "x";
        }
        core::EnergyMatrix matrix;
        // Station 1's rows lie before the changed place, so it still composes from the same file.
        EXPECT_EQ(compose_station(matrix, scan, scan.stations[0]).outcome, StationOutcome::found);
        const ComposedStep step = compose_station(matrix, scan, scan.stations[1]);
        EXPECT_EQ(step.outcome, StationOutcome::failed);
        EXPECT_EQ(step.failure.kind, core::FailureKind::read_error);
        EXPECT_EQ(step.failure.message, (cut ? "the file was cut short while the run read it"
                                             : "the station's record changed while the run read the file") +
                                            std::string(", channel 11, file \"") + path + "\", line 9");
    }
}

// --- The equivalence of scan and compose with each station's own run over a series ---

// What a station's run holds at each file where it finds its record, and how it ends.
struct Step {
    core::RecordHeader record;
    core::EnergyMatrix matrix;
    core::SpectrumFileHeader header;
};

// One step for each file in which the station was found, then the words for how the run ended. The
// steps before a failure are kept, so they are compared as well.
struct StationRun {
    std::vector<Step> steps;
    std::string end;
};

// The run's processing after a match, modelled as a change of every cell of the grid, so
// that a wrong carry from the previous file shows; records before the window stay as read.
void process(core::EnergyMatrix& matrix, const core::SpectrumFileHeader& header, const core::RecordHeader& record) {
    if (record.stamp % 12 == 0) return;
    for (int i = 1; i <= header.nf; ++i) {
        // The new value depends on the old one, so a value carried wrongly from one file to the
        // next stays wrong here instead of being overwritten.
        for (int j = 1; j <= header.nd; ++j) matrix.at(i, j) = float(double(matrix.at(i, j)) * 0.5 + 1.0);
    }
}

// The yardstick: one station's run, reading record after record by itself. Header, matrix and
// record are declared outside the loop over the files, because nulls in a later file take the
// values left from the earlier ones.
StationRun sequential_run(const std::vector<std::string>& paths, GridPoint station, std::int64_t bound) {
    StationRun run;
    io::LineSource source;
    core::SpectrumFileHeader header;
    core::EnergyMatrix matrix;
    SkippedRows skipped;
    core::RecordHeader record;
    try {
        for (const std::string& path : paths) {
            if (!io::open_file_source(source, path, input::spectrum_channel)) {
                run.end = "cannot open";
                break;
            }
            if (read_file_header(source, header) == HeaderResult::end_of_file) {
                run.end = "series end";
                break;
            }
            // Assumes the bound until something else happens. A match clears the text and the end
            // of the records replaces it, so it survives only when the loop has used up its count.
            std::string ended = "bound reached";
            for (std::int64_t left = bound; left > 0; --left) {
                // The matrix takes the rows of the records passed on the way, not only the
                // station's own, which is how a null gets its value from an earlier record.
                if (read_record(source, header, record, matrix, skipped, station.ni, station.nj) ==
                    RecordResult::no_record) {
                    ended = "absent";
                    break;
                }
                if (is_target_station(record, station.ni, station.nj)) {
                    ended.clear();
                    break;
                }
            }
            if (!ended.empty()) {
                run.end = ended;
                break;
            }
            // Copied before process() changes the matrix, so the step shows what was read. The
            // changed matrix then goes on to the next file.
            run.steps.push_back({record, matrix, header});
            process(matrix, header, record);
        }
    } catch (const core::RunFailure& failure) {
        run.end = std::string("failed: ") + failure.what();
    }
    // Placed after the catch, so the source is closed for runs that fail as well.
    io::close_source(source);
    if (run.end.empty()) run.end = "done";
    return run;
}

// Counts how often each kind of outcome came up, so that the test can tell whether its random
// series reached them all.
struct Seen {
    int found = 0, absent = 0, bound_reached = 0, failed = 0, carried_header = 0, header_failure = 0;
    int rows_left = 0, rows_read = 0;  // of the found stations of scans leaving rows in their files
};

// The words must be the same as those sequential_run() uses, since the ends of two runs are
// compared as text.
std::string end_of(StationOutcome outcome, const std::string& failure) {
    switch (outcome) {
        case StationOutcome::found:
            return "done";
        case StationOutcome::absent:
            return "absent";
        case StationOutcome::bound_reached:
            return "bound reached";
        case StationOutcome::failed:
            return "failed: " + failure;
    }
    return "?";
}

// The same runs, for all the requests at once: one scan per file, composed in order.
std::vector<StationRun> composed_runs(const std::vector<std::string>& paths, const std::vector<GridPoint>& requests,
                                      std::int64_t bound, StationRows rows, Seen& seen) {
    std::vector<StationRun> runs(requests.size());
    // Each request has a matrix of its own, even where two ask for the same station, because each
    // stands for a separate run.
    std::vector<core::EnergyMatrix> matrices(requests.size());
    // Holds the indices of the requests whose runs have not ended. The scan is asked in this
    // order, so scan.stations[n] belongs to request running[n].
    std::vector<std::size_t> running(requests.size());
    for (std::size_t k = 0; k < running.size(); ++k) running[k] = k;
    // One header serves all the stations: each run still going has read the headers of the same
    // files.
    core::SpectrumFileHeader header;
    FileScanner scanner;
    for (const std::string& path : paths) {
        if (running.empty()) break;
        std::vector<GridPoint> asked;
        for (std::size_t k : running) asked.push_back(requests[k]);
        FileScan scan = scanner.scan(path, asked, nullptr, bound, io::FileKinds::regular_only, rows);
        // The first scan goes without the carried header. Only a file that leaves needed header
        // values null is scanned a second time with it.
        if (scan.outcome == FileOutcome::needs_carried_header) {
            ++seen.carried_header;
            scan = scanner.scan(path, asked, &header, bound, io::FileKinds::regular_only, rows);
        }
        std::string file_end;
        switch (scan.outcome) {
            case FileOutcome::scanned:
                break;
            case FileOutcome::cannot_open:
                file_end = "cannot open";
                break;
            case FileOutcome::series_end:
                file_end = "series end";
                break;
            case FileOutcome::unreadable:
            case FileOutcome::header_failure:
                ++seen.header_failure;
                file_end = "failed: " + scan.failure.message;
                break;
            case FileOutcome::needs_carried_header:
                // Still asking after the second scan would be an error. No sequential run ends
                // with these words, so the comparison would report it.
                file_end = "scanned again without the carried header";
                break;
        }
        if (!file_end.empty()) {
            // An end at file level holds for every station still running, since each would have
            // met it in its own run.
            for (std::size_t k : running) runs[k].end = file_end;
            running.clear();
            break;
        }
        // Comes before the stations are composed, because both the steps and process() use the
        // header as it stands after this file.
        compose_header(header, scan.header);
        std::vector<std::size_t> still;
        for (std::size_t n = 0; n < running.size(); ++n) {
            const std::size_t k = running[n];
            // Only the rows may be left to convert here, so a station that the scan found can
            // still fail at this point. Hence the outcome of the step decides, not that of the
            // scan.
            const ComposedStep step = compose_station(matrices[k], scan, scan.stations[n]);
            switch (step.outcome) {
                case StationOutcome::found:
                    ++seen.found;
                    if (rows == StationRows::left_in_file) ++(scan.stations[n].rows ? seen.rows_left : seen.rows_read);
                    break;
                case StationOutcome::absent:
                    ++seen.absent;
                    break;
                case StationOutcome::bound_reached:
                    ++seen.bound_reached;
                    break;
                case StationOutcome::failed:
                    ++seen.failed;
                    break;
            }
            if (step.outcome != StationOutcome::found) {
                runs[k].end = end_of(step.outcome, step.failure.message);
                // Skipping the push below leaves the station out of later scans, while its steps
                // so far remain in the run.
                continue;
            }
            const core::RecordHeader& record = scan.stations[n].record;
            runs[k].steps.push_back({record, matrices[k], header});
            process(matrices[k], header, record);
            still.push_back(k);
        }
        // Stations leave the list without changing the order of the rest, so the pairing with the
        // next scan's results holds.
        running.swap(still);
    }
    // Whoever is left has found a record in every file. After a file-level end the list is empty
    // and nothing is overwritten.
    for (std::size_t k : running) runs[k].end = "done";
    return runs;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    // Comparing bytes tells 0 from -0 and takes a NaN as equal to itself, both of which == would
    // get wrong here. The test for empty keeps a possibly null data() away from memcmp.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The first difference between two runs of a station, or empty.
std::string difference(const StationRun& expected, const StationRun& got) {
    // The end is compared first because it says most: it carries the full failure message with
    // file and line.
    if (expected.end != got.end) return "end: \"" + expected.end + "\" against \"" + got.end + "\"";
    if (expected.steps.size() != got.steps.size()) return "steps: " + std::to_string(expected.steps.size());
    for (std::size_t n = 0; n < expected.steps.size(); ++n) {
        const Step& e = expected.steps[n];
        const Step& g = got.steps[n];
        const std::string at = "file " + std::to_string(n) + ": ";
        if (std::memcmp(&e.record, &g.record, sizeof e.record) != 0) return at + "record header";
        if (e.header.nf != g.header.nf || e.header.nd != g.header.nd) return at + "counts";
        if (std::bit_cast<std::uint32_t>(e.header.reference_angle) !=
            std::bit_cast<std::uint32_t>(g.header.reference_angle)) {
            return at + "reference angle";
        }
        if (!same_bits(e.header.frequencies, g.header.frequencies)) return at + "frequencies";
        // The capacities are compared before the cells, so that a matrix that grew differently is
        // reported as such and not as wrong values.
        if (e.matrix.row_capacity != g.matrix.row_capacity || e.matrix.column_capacity != g.matrix.column_capacity) {
            return at + "matrix room";
        }
        if (!same_bits(e.matrix.cells, g.matrix.cells)) return at + "matrix cells";
    }
    return {};
}

TEST_F(FileScanTest, ScanAndComposeAgreeWithEachStationsOwnRunOnRandomSeries) {
    std::mt19937_64 random(20240611);
    // Gathers over all the series and both ways of handling rows, so each series adds to the
    // counts twice.
    Seen seen;
    int series_count = 0;
    for (; series_count < 300; ++series_count) {
        testing::SeriesShape shape;
        shape.files = std::uniform_int_distribution<int>(1, 5)(random);
        shape.stations = std::uniform_int_distribution<int>(1, 24)(random);
        const testing::RandomSeries series = testing::random_series(random, shape);
        const fs::path folder = folder_ / std::to_string(series_count);
        fs::create_directories(folder);
        std::vector<std::string> paths = testing::write_series(folder, series);
        if (std::bernoulli_distribution(0.1)(random)) {
            // The place is drawn from 1 upwards, so the missing file is never the first and each
            // run has at least one file to open before it.
            paths.insert(paths.begin() + std::uniform_int_distribution<int>(1, int(paths.size()))(random),
                         (folder / "missing.spc").string());
        }
        // One series in five gets a bound of 1 to 6 records, small enough to stop before stations
        // further down a file.
        const std::int64_t bound = std::bernoulli_distribution(0.2)(random)
                                       ? std::uniform_int_distribution<std::int64_t>(1, 6)(random)
                                       : records_per_file_bound;

        // Stations of the series, now and then one outside it, and repeats.
        std::vector<GridPoint> requests(std::size_t(std::uniform_int_distribution<int>(1, 20)(random)));
        for (GridPoint& request : requests) {
            if (std::bernoulli_distribution(0.05)(random)) {
                // At most 24 stations are asked of the series, and this point stands for one it
                // does not hold, so its run ends at the end of a file, at the bound or in a
                // failure.
                request = {99, 99};
                continue;
            }
            const testing::SeriesStation& station = series.stations[std::size_t(
                std::uniform_int_distribution<int>(0, int(series.stations.size()) - 1)(random))];
            request = {station.i, station.j};
        }

        // The scans that convert the rows, and those that leave them in the files for the
        // stations to convert.
        for (const StationRows rows : {StationRows::converted, StationRows::left_in_file}) {
            const std::vector<StationRun> composed = composed_runs(paths, requests, bound, rows, seen);
            for (std::size_t k = 0; k < requests.size(); ++k) {
                // Each request gets its own run from the start, whatever the others do. Sharing
                // one scan must not let one station's end or failure reach another.
                const std::string differs = difference(sequential_run(paths, requests[k], bound), composed[k]);
                ASSERT_TRUE(differs.empty())
                    << "series " << series_count << ", station " << requests[k].ni << "," << requests[k].nj
                    << (rows == StationRows::left_in_file ? ", rows left in the files: " : ": ") << differs;
            }
        }
        // Removed after each series, so that the files of 300 series do not pile up. A failed
        // assertion returns before this line and leaves the folder to TearDown.
        fs::remove_all(folder);
    }
    // Records whose rows each give every value were left in the files, and the others read.
    EXPECT_GT(seen.rows_left, 500);
    // These floors guard the test itself: if the random series stopped producing one kind of case,
    // the comparison would still pass but no longer cover it.
    EXPECT_GT(seen.rows_read, 50);
    // The series reached every way a station's scan can end.
    EXPECT_GT(seen.found, 1000);
    EXPECT_GT(seen.absent, 10);
    EXPECT_GT(seen.bound_reached, 10);
    EXPECT_GT(seen.failed, 10);
    EXPECT_GT(seen.carried_header, 10);
    EXPECT_GT(seen.header_failure, 0);
}

}  // namespace
}  // namespace stationspec::input
