#pragma once
// Small spectrum files and the console text they should give, built in the tests so that
// each case shows what it feeds the program.
#include <string>
#include <vector>

namespace e2e {

struct FixtureRecord {
    std::string header_line;        // the column-read record header line, as written
    std::vector<std::string> rows;  // nf rows, each one or more lines of text
};

// "  SSSSSSSS  III  JJJ  aux.00  wind  dir": the record header in its columns.
std::string record_header(int stamp, int i, int j, const std::string& aux = "  10.00",
                          const std::string& wind = "   5.00", const std::string& direction = " 270.00");

// A record whose nf rows all hold nd values of zero but for one value per row.
FixtureRecord record(int stamp, int i, int j, int nf, int nd, double energy = 0.5, int column = 18,
                     const std::string& wind = "   5.00");

// A whole file: counts, two unused lines (reference angle third on line 3), frequencies,
// records; every line ends in line_end.
std::string spectrum_file(int nf, int nd, double reference_angle, const std::vector<double>& frequencies,
                          const std::vector<FixtureRecord>& records, const std::string& line_end = "\n");

// The console lines of the dialogue, each ending CR LF.
std::string run_window_prompts();
std::string station_prompts();
std::string banner(const std::string& azimuth_field);
std::string next_name_line(const std::string& name);

}  // namespace e2e
