#include "netcdf/classic_extent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace stationspec::netcdf {
namespace {

namespace fs = std::filesystem;

// A classic file whose header ends early is malformed and named; a file that is not
// classic is left to whoever reads it.
TEST(ClassicFileFault, NamesTheFileAndSaysItIsMalformed) {
    const fs::path folder = fs::temp_directory_path() / ("classic_extent_test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto written = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    };
    const std::string cut = written("cut.nc", std::string("CDF\x01\0\0", 6));
    const std::optional<core::Failure> fault = classic_file_fault(cut);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, core::FailureKind::malformed_value);
    EXPECT_EQ(fault->file, cut);
    EXPECT_EQ(fault->message, "NetCDF file \"" + cut + "\": its header is cut short; the file is damaged");
    EXPECT_FALSE(classic_file_fault(written("text.txt", "not a NetCDF file\n")));
    EXPECT_FALSE(classic_file_fault((folder / "absent.nc").string()));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace stationspec::netcdf
