// The compression libraries are opened when a file needs one: a run on plain text maps
// none of them, a compressed run opens its format's library alone, and a library that
// cannot be opened is named in the failure of the file that needs it (gzip falling back
// from ISA-L to zlib first).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace e2e;

// The objects the dynamic linker opened, as LD_DEBUG=files tells them on standard error.
std::set<std::string> opened_objects(const std::string& err) {
    std::set<std::string> names;
    for (std::size_t at = err.find("file="); at != std::string::npos; at = err.find("file=", at + 1)) {
        const std::size_t start = at + 5;
        names.insert(err.substr(start, err.find_first_of(" \n", start) - start));
    }
    return names;
}

// The compression libraries among them.
std::set<std::string> opened_decoders(const std::string& err) {
    std::set<std::string> decoders;
    for (const std::string& name : opened_objects(err)) {
        const std::string file = name.substr(name.rfind('/') + 1);
        for (const char* library : {"libisal.", "libz.", "libzstd.", "liblzma.", "libbz2."})
            if (file.starts_with(library)) decoders.insert(library);
    }
    return decoders;
}

const std::string first = "sjcspc199801010000.spc";

// A table run of the example's first file alone (as the start-up benchmark runs it).
std::vector<std::string> first_file_run(const std::string& name) {
    return {"--first", name,      "--end", "98010100", "--step",    "6", "--station",
            "118,11",  "--depth", "20",    "--output", "out/b.eng", "-q"};
}

bool have_tool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null").c_str()) == 0; }

void compress(const fs::path& folder, const std::string& command, const std::string& suffix) {
    const std::string line = "cd '" + folder.string() + "' && " + command + " < " + first + " > " + first + suffix;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

TEST(DecoderLibraries, APlainRunMapsNoneAndACompressedRunOnlyItsOwn) {
    const fs::path folder = copy_example(scratch_folder() / "example", {"answers.txt"});
    const RunResult version = run_with(folder, {"-V"}, "env LD_DEBUG=files");
    EXPECT_NE(version.err.find("file="), std::string::npos) << "the dynamic linker told nothing";
    EXPECT_EQ(opened_decoders(version.err), std::set<std::string>{}) << version.err;
    const RunResult dialogue = run_program(folder, read_file(folder / "answers.txt"), "env LD_DEBUG=files");
    ASSERT_EQ(dialogue.exit_status, 0) << dialogue.err;
    EXPECT_EQ(opened_decoders(dialogue.err), std::set<std::string>{}) << dialogue.err;

    const RunResult plain = run_with(folder, first_file_run(first));
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const std::string expected = read_file(folder / "out/b.eng");
#if STATIONSPEC_ZSTD && defined(STATIONSPEC_ZSTD_SONAME)
    if (!have_tool("zstd")) GTEST_SKIP() << "zstd is not installed";
    compress(folder, "zstd -q -c", ".zst");
    const RunResult zstd = run_with(folder, first_file_run(first + ".zst"), "env LD_DEBUG=files");
    ASSERT_EQ(zstd.exit_status, 0) << zstd.err;
    EXPECT_EQ(opened_decoders(zstd.err), std::set<std::string>{"libzstd."}) << zstd.err;
    EXPECT_EQ(read_file(folder / "out/b.eng"), expected);
#else
    GTEST_SKIP() << "this build links its zstd decoder or has none";
#endif
}

struct UnopenedCase {
    std::string suffix;
    std::string compress;
    std::vector<std::string> unopened;  // the sonames put where they do not load
    std::string reason;                 // the failure's, with <fake> for the folder; empty: read as plain
};

// The cases this build can show: each library it opens by soname, and for gzip with both
// decoders, ISA-L's alone missing (read through zlib) and both missing.
std::vector<UnopenedCase> unopened_cases() {
    std::vector<UnopenedCase> cases;
    [[maybe_unused]] const auto refused = [](const std::string& format, const std::vector<std::string>& sonames) {
        std::string reason = "the file is " + format + "-compressed, and the librar" +
                             (sonames.size() > 1 ? "ies that decode it cannot" : "y that decodes it cannot") +
                             " be opened (";
        for (std::size_t n = 0; n < sonames.size(); ++n)
            reason += (n > 0 ? "; <fake>/" : "<fake>/") + sonames[n] + ": file too short";
        return reason + ")";
    };
#if STATIONSPEC_GZIP_ISAL && STATIONSPEC_GZIP_ZLIB && defined(STATIONSPEC_ISAL_SONAME) && \
    defined(STATIONSPEC_ZLIB_SONAME)
    cases.push_back({".gz", "gzip -c", {STATIONSPEC_ISAL_SONAME}, ""});
    cases.push_back({".gz",
                     "gzip -c",
                     {STATIONSPEC_ISAL_SONAME, STATIONSPEC_ZLIB_SONAME},
                     refused("gzip", {STATIONSPEC_ISAL_SONAME, STATIONSPEC_ZLIB_SONAME})});
#endif
#if STATIONSPEC_ZSTD && defined(STATIONSPEC_ZSTD_SONAME)
    cases.push_back({".zst", "zstd -q -c", {STATIONSPEC_ZSTD_SONAME}, refused("zstd", {STATIONSPEC_ZSTD_SONAME})});
#endif
#if STATIONSPEC_XZ && defined(STATIONSPEC_XZ_SONAME)
    cases.push_back({".xz", "xz -c", {STATIONSPEC_XZ_SONAME}, refused("xz", {STATIONSPEC_XZ_SONAME})});
#endif
#if STATIONSPEC_BZIP2 && defined(STATIONSPEC_BZIP2_SONAME)
    cases.push_back({".bz2", "bzip2 -c", {STATIONSPEC_BZIP2_SONAME}, refused("bzip2", {STATIONSPEC_BZIP2_SONAME})});
#endif
    return cases;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A library that cannot be opened (here a file of its soname that is no shared object,
// found first on LD_LIBRARY_PATH) fails the file that needs it, naming the file and the
// library; the run writes nothing.
TEST(DecoderLibraries, ALibraryThatCannotBeOpenedIsNamedWithTheFile) {
    const std::vector<UnopenedCase> cases = unopened_cases();
    if (cases.empty()) GTEST_SKIP() << "this build opens no decoder library by its soname";
    // An RPATH (not a RUNPATH) is searched before LD_LIBRARY_PATH, and would find the real ones.
    if (std::system("objdump -p '" STATIONSPEC_BINARY "' 2>/dev/null | grep -q '^ *RPATH '") == 0)
        GTEST_SKIP() << "the program's RPATH is searched before LD_LIBRARY_PATH";
    const fs::path root = scratch_folder();
    const fs::path folder = copy_example(root / "example");
    const RunResult plain = run_with(folder, first_file_run(first));
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const std::string expected = read_file(folder / "out/b.eng");
    int shown = 0;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const UnopenedCase& each = cases[n];
        SCOPED_TRACE(each.suffix + " without " + each.unopened.back());
        if (!have_tool(each.compress.substr(0, each.compress.find(' ')))) continue;
        const fs::path fake = root / ("fake" + std::to_string(n));
        fs::create_directories(fake);
        for (const std::string& soname : each.unopened) write_file(fake / soname, "no shared object\n");
        compress(folder, each.compress, each.suffix);
        fs::remove_all(folder / "out");
        fs::create_directories(folder / "out");
        const RunResult run =
            run_with(folder, first_file_run(first + each.suffix), "env LD_LIBRARY_PATH='" + fake.string() + "'");
        ++shown;
        if (each.reason.empty()) {
            EXPECT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(read_file(folder / "out/b.eng"), expected);
            continue;
        }
        EXPECT_EQ(run.exit_status, 1);
        const std::string reason = replaced(each.reason, "<fake>", fake.string());
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err << "\nexpected: " << reason;
        EXPECT_NE(run.err.find("\"" + first + each.suffix + "\""), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder / "out/b.eng"));
    }
    if (shown == 0) GTEST_SKIP() << "none of the compressing tools is installed";
}

}  // namespace
