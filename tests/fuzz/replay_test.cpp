// Every seed input and every input a fuzzer once found faulty, fed again to its fuzz
// target: a crash, a sanitizer report or an escaping exception fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "netcdf/module_loader.h"
#include "netcdf/spectrum_series.h"

// Each target has an entry point of its own name, so that all of them can be linked into this one
// program.
extern "C" int free_form_fuzz_one_input(const std::uint8_t* data, std::size_t size);
extern "C" int columns_fuzz_one_input(const std::uint8_t* data, std::size_t size);
extern "C" int spectrum_file_fuzz_one_input(const std::uint8_t* data, std::size_t size);
extern "C" int run_fuzz_one_input(const std::uint8_t* data, std::size_t size);
extern "C" int netcdf_fuzz_one_input(const std::uint8_t* data, std::size_t size);
extern "C" int point_text_fuzz_one_input(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The name serves three times: as the folder of the target's inputs, as the test's name and in
// failure messages.
struct Target {
    const char* name;
    int (*one_input)(const std::uint8_t*, std::size_t);
};

std::vector<fs::path> inputs_of(const fs::path& folder) {
    std::vector<fs::path> inputs;
    // A missing folder counts as one without inputs, where directory_iterator would throw. A
    // target may so have no regressions folder at all.
    if (!fs::is_directory(folder)) return inputs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    // directory_iterator gives no fixed order; sorting makes every replay run the inputs in the
    // same one.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// googletest finds this overload through Target's namespace and prints the name in place of the
// struct's raw bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

class Replay : public testing::TestWithParam<Target> {};

void replay_folder(const Target& target, const fs::path& folder) {
    for (const fs::path& input : inputs_of(folder)) {
        SCOPED_TRACE(input.string());
        const std::vector<std::uint8_t> bytes = bytes_of(input);
        try {
            // An exception fails only the input that raised it, and the loop goes on to the next.
            // A crash ends the whole program.
            EXPECT_EQ(target.one_input(bytes.data(), bytes.size()), 0);
        } catch (const std::exception& fault) {
            ADD_FAILURE() << fault.what();
        }
    }
}

TEST_P(Replay, SeedCorpus) {
    const fs::path folder = fs::path(STATIONSPEC_FUZZ_INPUTS) / "corpus" / GetParam().name;
    // Without this check a misspelt or empty folder would pass, having replayed nothing.
    ASSERT_FALSE(inputs_of(folder).empty()) << "no seed inputs in " << folder;
    replay_folder(GetParam(), folder);
}

// Unlike the seeds, an empty folder passes here, since a target may have no faulty input on
// record.
TEST_P(Replay, Regressions) {
    replay_folder(GetParam(), fs::path(STATIONSPEC_FUZZ_INPUTS) / "regressions" / GetParam().name);
}

// The NetCDF seeds are files the reader takes whole, so that their replay reaches the data.
#ifdef STATIONSPEC_NETCDF_MODULE_PATH
TEST(ReplayNetcdf, TheSeedsReadAsPointSpectra) {
    // One loaded module serves the series of all the seeds.
    const auto module = stationspec::netcdf::LoadedModule::load({STATIONSPEC_NETCDF_MODULE_PATH});
    for (const fs::path& input : inputs_of(fs::path(STATIONSPEC_FUZZ_INPUTS) / "corpus" / "netcdf")) {
        SCOPED_TRACE(input.string());
        const stationspec::netcdf::SpectrumSeries series(input.string(), {}, module);
        EXPECT_EQ(series.times().size(), 2u);
        EXPECT_EQ(series.stations().size(), 2u);
    }
}
#endif

// The last argument names each test after its target, as in Targets/Replay.SeedCorpus/columns.
// googletest wants these names unique and made of letters, digits and underscores, which binds the
// folder names too.
INSTANTIATE_TEST_SUITE_P(Targets, Replay,
                         testing::Values(Target{"free_form", free_form_fuzz_one_input},
                                         Target{"columns", columns_fuzz_one_input},
                                         Target{"spectrum_file", spectrum_file_fuzz_one_input},
                                         Target{"run", run_fuzz_one_input}, Target{"netcdf", netcdf_fuzz_one_input},
                                         Target{"point_text", point_text_fuzz_one_input}),
                         [](const testing::TestParamInfo<Target>& target) { return std::string(target.param.name); });

}  // namespace
