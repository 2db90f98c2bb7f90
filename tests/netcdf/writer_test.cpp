// The NetCDF output through the built module: the file a station's steps are written to,
// read back with the NetCDF library and with ncdump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "netcdf/module_loader.h"
#include "support/scratch.h"

namespace stationspec::netcdf {
namespace {

namespace fs = std::filesystem;

#ifdef STATIONSPEC_NETCDF_MODULE_PATH
// The path comes from the build. Both tests check it for null before anything else and skip, so a
// build without the module passes without loading anything.
constexpr const char* module_path = STATIONSPEC_NETCDF_MODULE_PATH;
#else
constexpr const char* module_path = nullptr;
#endif

// Gives a path inside one scratch folder shared by the whole process: the static root is made on
// the first call and reused. Only the root folder is created here, not the name itself, so a
// caller can also ask for a name that does not exist.
fs::path scratch_file(const std::string& name) {
    static test_support::ProcessScratch root("stationspec-writer-test-");
    fs::create_directories(root.root());
    return root.root() / name;
}

// Two frequencies by three directions, so each step appended under this plan must carry 2 x 3 = 6
// energies.
WriterPlan two_by_three(const std::string& path) {
    WriterPlan plan;
    plan.path = path;
    plan.frequencies = {0.05f, 0.1f};
    plan.directions_from = {185.0f, 180.0f, 175.0f};
    plan.azimuth = 190.0f;
    // NaN stands for a longitude that is not known; the read-back test expects no lon variable for
    // it, while lat is there.
    plan.longitude = std::nan("");
    plan.latitude = 30.25;
    plan.depth = 20.0f;
    plan.boundary_depth = 10.0f;
    plan.attributes = {{"source", "stationspec 1.0.0"}, {"inputs", "sjcspc199801010000.spc"}};
    return plan;
}

WrittenStep step(std::int64_t hours, float scale) {
    WrittenStep written;
    written.hours_since_1970 = hours;
    // Thirds, sevenths and the like of 57 have no exact binary form, so a value rounded on its way
    // through the file or the dump would show. The direction runs fastest: k = 0 to 2 is the first
    // frequency, k = 3 to 5 the second.
    for (int k = 0; k < 6; ++k) written.energy_per_degree.push_back(scale * float(k + 1) / 57.0f);
    written.hs = 1.21;
    written.tp = 12.8;
    written.tm01 = 7.1;
    written.dm = 91.0;
    written.wind_speed = 7.5f;
    written.wind_direction = 178.0f;
    return written;
}

TEST(NetcdfOutput, StepsReadBackAsWrittenInTheLayoutWaveToolsOpen) {
    if (module_path == nullptr) GTEST_SKIP() << "this build writes no NetCDF files";
    const auto loaded = LoadedModule::load({module_path});
    ASSERT_TRUE(loaded);
    const std::string path = scratch_file("station.nc").string();
    Opened<SpectraWriter> writer = loaded->module().create_writer(two_by_three(path));
    ASSERT_TRUE(writer.object) << (writer.failure ? writer.failure->message : "");
    // 1998-01-01 00 and 06 h.
    EXPECT_FALSE(writer.object->append(step(245448, 1.0f)));
    EXPECT_FALSE(writer.object->append(step(245454, 2.0f)));
    // An empty step is refused with a message and must leave no trace: the dump below still counts
    // 2 times, 245448 and 245454.
    const auto wrong = writer.object->append(WrittenStep{});
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->message.find("a step of 0 values for 2 frequencies by 3 directions"), std::string::npos);
    // The file is finished before ncdump, a separate process, reads it.
    EXPECT_FALSE(writer.object->finish());

    // Read back as ncdump prints it, floats to 9 digits: each value then reads as the very float.
    if (std::system("command -v ncdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "ncdump (netcdf-bin) is not installed";
    const std::string dump = scratch_file("station.cdl").string();
    ASSERT_EQ(std::system(("ncdump -p 9,17 '" + path + "' > '" + dump + "'").c_str()), 0);
    std::ifstream in(dump);
    std::stringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    for (const char* line :
         {"float efth(time, freq, dir) ;", "time = UNLIMITED ; // (2 currently)", "efth:units = \"m2 s degree-1\" ;",
          "dir:standard_name = \"sea_surface_wave_from_direction\" ;",
          "time:units = \"hours since 1970-01-01 00:00:00\" ;", "double azimuth ;", "double lat ;",
          ":inputs = \"sjcspc199801010000.spc\" ;", "time = 245448, 245454 ;", "dir = 185, 180, 175 ;",
          "hs = 1.21000004, 1.21000004 ;"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find("double lon ;"), std::string::npos) << "a longitude not known is left out";
    // The leading blank and the " =" pick out the data section, not the declaration "efth(time" or
    // the attribute "efth:units". The 7 is the length of " efth =".
    std::istringstream values(text.substr(text.find(" efth =") + 7));
    for (int k = 0; k < 12; ++k) {
        std::string word;
        values >> word;
        // Values end in a comma, the last one in a semicolon. If a word was the mark alone,
        // nothing is left of it and the next word is the value.
        if (!word.empty() && (word.back() == ',' || word.back() == ';')) word.pop_back();
        if (word.empty()) values >> word;
        // The second step holds the first one doubled: k = 7 gives 7 % 6 + 1 = 2, so 2/57 times 2.
        // Doubling is exact in a float, so the order of the operations does not matter and
        // equality can be strict.
        EXPECT_EQ(std::strtof(word.c_str(), nullptr), float(k % 6 + 1) / 57.0f * (k < 6 ? 1.0f : 2.0f)) << k;
    }
}

TEST(NetcdfOutput, AFileThatCannotBeCreatedIsAFailureNamingIt) {
    if (module_path == nullptr) GTEST_SKIP() << "this build writes no NetCDF files";
    const auto loaded = LoadedModule::load({module_path});
    // scratch_file makes only the root, so no-such-folder is absent and the file cannot be created
    // in it.
    const std::string path = (scratch_file("no-such-folder") / "station.nc").string();
    Opened<SpectraWriter> writer = loaded->module().create_writer(two_by_three(path));
    EXPECT_FALSE(writer.object);
    ASSERT_TRUE(writer.failure);
    EXPECT_NE(writer.failure->message.find("cannot create NetCDF output"), std::string::npos)
        << writer.failure->message;
    EXPECT_NE(writer.failure->message.find("station.nc"), std::string::npos);
}

}  // namespace
}  // namespace stationspec::netcdf
