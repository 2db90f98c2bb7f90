// The NetCDF module: a run on text files loads none of NetCDF, and a program without its
// module, or with one that does not load, runs on text files and says so for NetCDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "support/netcdf_fixture.h"

namespace {

using namespace e2e;

using stationspec::testing::reads_netcdf;

// The objects the dynamic linker opened, as LD_DEBUG=files tells them on standard error.
bool opened_netcdf(const std::string& err) {
    return err.find("libnetcdf") != std::string::npos || err.find("libhdf5") != std::string::npos ||
           err.find("stationspec-netcdf") != std::string::npos;
}

TEST(NetcdfModule, ATextRunAndTheVersionLoadNoNetcdf) {
    const fs::path folder = copy_example(scratch_folder() / "example", {"answers.txt"});
    const RunResult version = run_with(folder, {"-V"}, "env LD_DEBUG=files");
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_NE(version.err.find("file="), std::string::npos) << "the dynamic linker told nothing";
    EXPECT_FALSE(opened_netcdf(version.err)) << version.err;
    const RunResult run = run_program(folder, read_file(folder / "answers.txt"), "env LD_DEBUG=files");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_FALSE(opened_netcdf(run.err)) << run.err;
}

// The program copied into a bin/ folder of its own, with the module beside it or not, or a
// file of the module's name that is no module.
struct CopiedProgram {
    fs::path root = scratch_folder() / "copy";
    fs::path program = root / "bin" / "stationspec";
    CopiedProgram() {
        fs::create_directories(root / "bin");
        fs::copy_file(STATIONSPEC_BINARY, program);
    }
    fs::path module_beside() const { return root / "bin" / "stationspec-netcdf.so"; }
    std::string looked_for() const {
        return (root / "lib/stationspec/stationspec-netcdf.so").string() + " or " + module_beside().string();
    }
};

TEST(NetcdfModule, WithoutItsModuleTheProgramReadsTextAndRefusesNetcdf) {
    if (!reads_netcdf) GTEST_SKIP() << "this build has no NetCDF module";
    const CopiedProgram copy;
    const fs::path folder = copy_example(copy.root.parent_path() / "example", {"answers.txt"});
    write_file(folder / "cut.nc", std::string("CDF\x01\0\0", 6));

    const RunResult version = run_program_at(copy.program, folder, {"-V"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_NE(
        version.out.find("\nNetCDF module: missing (no " + copy.looked_for() + "), so NetCDF files are not read\n"),
        std::string::npos)
        << version.out;
    EXPECT_EQ(version.out.find("NetCDF point spectra"), std::string::npos) << version.out;

    const RunResult list = run_program_at(copy.program, folder, {"--list", "cut.nc"});
    EXPECT_EQ(list.exit_status, 1);
    EXPECT_EQ(list.err,
              "stationspec: cannot read \"cut.nc\": the file is NetCDF, and the NetCDF module is missing "
              "(there is no " +
                  copy.looked_for() + "): this installation reads no NetCDF files\n");

    // The text run is the build's own, byte for byte.
    const fs::path built = copy_example(copy.root.parent_path() / "built", {"answers.txt"});
    const std::string answers = read_file(folder / "answers.txt");
    const RunResult copied_run = run_dialogue_at(copy.program, folder, answers);
    const RunResult built_run = run_program(built, answers);
    EXPECT_EQ(copied_run.exit_status, 0) << copied_run.err;
    EXPECT_EQ(copied_run.out, built_run.out);
    for (const char* name : {"out/example.eng", "out/example.txt", "out/example.dat"})
        EXPECT_EQ(read_file(folder / name), read_file(built / name)) << name;
}

TEST(NetcdfModule, AModuleThatDoesNotLoadIsNamed) {
    if (!reads_netcdf) GTEST_SKIP() << "this build has no NetCDF module";
    const CopiedProgram copy;
    write_file(copy.module_beside(), "not a shared object\n");
    const fs::path folder = copy.root.parent_path() / "run";
    write_file(folder / "cut.nc", std::string("CDF\x01\0\0", 6));
    const RunResult version = run_program_at(copy.program, folder, {"-V"});
    EXPECT_NE(version.out.find("\nNetCDF module: " + copy.module_beside().string() + "\n"), std::string::npos)
        << version.out;
    const RunResult list = run_program_at(copy.program, folder, {"--list", "cut.nc"});
    EXPECT_EQ(list.exit_status, 1);
    const std::string start = "stationspec: cannot read \"cut.nc\": the file is NetCDF, and the NetCDF module \"" +
                              copy.module_beside().string() + "\" does not load (";
    EXPECT_TRUE(list.err.starts_with(start)) << list.err;
    EXPECT_NE(list.err.find("): the NetCDF library, or a library it needs, is missing\n"), std::string::npos)
        << list.err;
}

}  // namespace
