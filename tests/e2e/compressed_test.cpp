// Time-step files stored compressed (gzip, zstd, xz, bzip2): the outputs are those of the
// plain series byte for byte, a damaged or cut stream ends the run naming the file, and a
// format this build does not read is named, never read as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

constexpr std::string_view list_syntax_text = "list-directed I/O syntax error";

const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::vector<std::string> stamps = {"198001010000", "198001010600", "198001011200"};

std::string step_file(int stamp) {
    return spectrum_file(3, 35, 270.0, frequencies,
                         {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35, 0.25 + stamp % 100 * 0.01),
                          record(stamp, 4, 4, 3, 35)});
}

std::string dialogue(const std::string& suffix) {
    return "st" + stamps[0] + ".spc" + suffix + "\n0\n99999999\n6\nout.eng\n2 3\n20\n10\n190\n";
}

struct Format {
    const char* suffix;
    const char* compress;           // a command that compresses standard input to standard output
    const char* tool = nullptr;     // the program the command needs, when not its first word
    const char* decoder = nullptr;  // the decoder that reads it, when not the tool's own
};
const Format formats[] = {
    {".gz", "gzip -6 -c"},
    {".zst", "zstd -q -3 -c"},
    {".xz", "xz -c"},
    {".bz2", "bzip2 -c"},
    // pzstd leads every frame with a skippable frame that gives its size.
    {".pzst", "pzstd -q -c", nullptr, "zstd"},
    // A gzip file padded with zeros to a whole block, as a tape or block device leaves it.
    {".gz-padded", "sh -c 'gzip -c; head -c 10000 /dev/zero'", "gzip", "gzip"},
};

std::string tool_of(const Format& format) {
    if (format.tool != nullptr) return format.tool;
    return std::string(format.compress, std::string_view(format.compress).find(' '));
}

// Whether this build of the program reads the format (its decoder was found at configure
// time); a build without it says so for every such file, which its own test shows.
bool build_reads(const Format& format) {
    const std::string decoder = format.decoder != nullptr ? format.decoder : tool_of(format);
#if STATIONSPEC_GZIP
    if (decoder == "gzip") return true;
#endif
#if STATIONSPEC_ZSTD
    if (decoder == "zstd") return true;
#endif
#if STATIONSPEC_XZ
    if (decoder == "xz") return true;
#endif
#if STATIONSPEC_BZIP2
    if (decoder == "bzip2") return true;
#endif
    (void)decoder;
    return false;
}

bool have_tool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null").c_str()) == 0; }

// The series in folder, each file compressed by command (none: plain) and named with suffix.
void write_series(const fs::path& folder, const std::string& suffix, const std::string& command) {
    const int first_stamps[] = {80010100, 80010106, 80010112};
    for (std::size_t n = 0; n < stamps.size(); ++n) {
        const fs::path plain = folder / ("st" + stamps[n] + ".spc");
        write_file(plain, step_file(first_stamps[n]));
        if (command.empty()) continue;
        const std::string line = command + " < '" + plain.string() + "' > '" + plain.string() + suffix + "'";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
        fs::remove(plain);
    }
}

std::map<std::string, std::string> outputs(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const char* name : {"out.eng", "out.txt", "out.dat"}) files[name] = read_file(folder / name);
    return files;
}

TEST(CompressedSeries, EachFormatGivesThePlainSeriesOutputsByteForByte) {
    const fs::path plain = scratch_folder() / "plain";
    fs::create_directories(plain);
    write_series(plain, "", "");
    const RunResult expected = run_program(plain, dialogue(""));
    ASSERT_EQ(expected.exit_status, 0) << expected.err;
    const std::string series = read_file(plain / "out.dat");
    ASSERT_EQ(std::count(series.begin(), series.end(), '\n'), 3) << "every step is read";
    std::string left_out;
    for (const Format& format : formats) {
        SCOPED_TRACE(format.suffix);
        const std::string tool = tool_of(format);
        if (!have_tool(tool) || !build_reads(format)) {
            left_out += std::string(" ") + format.suffix;
            continue;
        }
        const fs::path folder = plain.parent_path() / (std::string("stored") + format.suffix);
        fs::create_directories(folder);
        write_series(folder, format.suffix, format.compress);
        const RunResult result = run_program(folder, dialogue(format.suffix));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(outputs(folder), outputs(plain));
    }
    if (!left_out.empty()) GTEST_SKIP() << "without the tool or the decoder:" << left_out;
}

TEST(CompressedSeries, ADamagedOrCutStreamEndsTheRunNamingTheFile) {
    for (const Format& format : {formats[0], formats[1]}) {
        const std::string tool(format.compress, std::string_view(format.compress).find(' '));
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
        if (!build_reads(format)) GTEST_SKIP() << "this build reads no " << format.suffix << " files";
        const std::string kind = std::string(format.suffix) == ".gz" ? "gzip" : "zstd";
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(kind + (cut ? " cut" : " damaged"));
            const fs::path folder = scratch_folder() / (kind + (cut ? "-cut" : "-damaged"));
            fs::create_directories(folder);
            write_series(folder, format.suffix, format.compress);
            const fs::path second = folder / ("st" + stamps[1] + ".spc" + format.suffix);
            std::string stored = read_file(second);
            if (cut) {
                stored.resize(stored.size() / 2);
            } else {
                for (std::size_t at = stored.size() / 3; at < stored.size() / 3 + 8; ++at)
                    stored[at] = char(~stored[at]);
            }
            write_file(second, stored);
            const RunResult result = run_program(folder, dialogue(format.suffix));
            EXPECT_EQ(result.exit_status, 1);
            const std::string reason = cut ? "the " + kind + " stream is cut short" : "corrupt " + kind + " data: ";
            EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("channel 11, file \"" + second.filename().string() + "\""), std::string::npos)
                << result.err;
            const std::string series = read_file(folder / "out.dat");
            EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), 1) << "the first step stays";
        }
    }
}

// A format that no decoder here reads (lz4, say) ends the run at its first file naming
// the format, with nothing made.
TEST(CompressedSeries, AFormatThisBuildDoesNotReadIsNamed) {
    const fs::path folder = scratch_folder();
    write_file(folder / ("st" + stamps[0] + ".spc.lz4"), std::string("\x04\x22\x4d\x18\x64\x40\xa7", 7) + "3 35\n");
    const RunResult result = run_program(folder, dialogue(".lz4"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("lz4-compressed file; this build reads "), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(list_syntax_text), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(folder / "out.eng"));
}

}  // namespace

// The threads a run works on stay within its jobs (its own thread among them), whatever it
// does at once: scans ahead, stations' shares of a step and compressed files decoded
// ahead all take the one budget. Only the stop thread is apart. The threads are counted
// in /proc while the program runs; the outputs are those of one job.
TEST(CompressedSeries, ARunWorksOnNoMoreThreadsThanItsJobs) {
    if (!have_tool("gzip") || !build_reads(formats[0])) GTEST_SKIP() << "no gzip tool or decoder";
    const fs::path root = scratch_folder();
    std::vector<std::string> records_stamps;
    for (int n = 0; n < 24; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "198001%02d%02d00", 1 + n / 4, n % 4 * 6);
        records_stamps.push_back(name);
    }
    const auto write_gzip_series = [&](const fs::path& folder) {
        fs::create_directories(folder);
        for (std::size_t n = 0; n < records_stamps.size(); ++n) {
            const int stamp = 80000000 + (1 + int(n) / 4) * 100 + int(n) % 4 * 6 + 10000;
            std::vector<FixtureRecord> records;
            for (int i = 1; i <= 40; ++i) records.push_back(record(stamp, i, 1, 3, 35, 0.2 + i * 0.01));
            const fs::path plain = folder / ("st" + records_stamps[n] + ".spc");
            write_file(plain, spectrum_file(3, 35, 270.0, frequencies, records));
            const std::string line = "gzip -1 < '" + plain.string() + "' > '" + plain.string() + ".gz'";
            ASSERT_EQ(std::system(line.c_str()), 0) << line;
            fs::remove(plain);
        }
        std::string table;
        for (int i = 3; i <= 36; i += 3) table += std::to_string(i) + " 1 20 0 190 s" + std::to_string(i) + ".eng\n";
        write_file(folder / "stations.txt", table);
    };
    const auto arguments = [&](unsigned jobs) {
        return std::vector<std::string>{"--first",    "st" + records_stamps[0] + ".spc.gz",
                                        "--step",     "6",
                                        "--stations", "stations.txt",
                                        "--jobs",     std::to_string(jobs)};
    };
    const auto threads_of = [](pid_t pid) {
        std::error_code error;
        long long count = 0;
        for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/task", error), end; !error && entry != end;
             entry.increment(error)) {
            ++count;
        }
        return count;
    };
    const auto running = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t after_name = line.rfind(')');
        return after_name != std::string::npos && after_name + 2 < line.size() && line[after_name + 2] != 'Z';
    };
    write_gzip_series(root / "one");
    const RunResult one = run_with(root / "one", arguments(1));
    ASSERT_EQ(one.exit_status, 0) << one.err;
    for (const unsigned jobs : {2u, 3u}) {
        SCOPED_TRACE(jobs);
        const fs::path folder = root / ("jobs" + std::to_string(jobs));
        write_gzip_series(folder);
        long long most = 0;
        StartedProgram program(folder, "", {}, arguments(jobs));
        while (running(program.pid())) most = std::max(most, threads_of(program.pid()));
        const RunResult result = program.wait();
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_GT(most, 0);
        // The jobs, the stop thread, and one a sanitizer may start of its own.
        EXPECT_LE(most, jobs + 1 + 1);
        for (int i = 3; i <= 36; i += 3) {
            const std::string name = "s" + std::to_string(i) + ".eng";
            EXPECT_EQ(read_file(folder / name), read_file(root / "one" / name)) << name;
        }
    }
}
