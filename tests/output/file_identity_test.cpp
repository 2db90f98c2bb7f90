#include "output/file_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace stationspec::output {
namespace {

namespace fs = std::filesystem;

// A fresh folder that is the working directory while the test lasts, so that names fit the
// 30 characters of a typed name.
class FileIdentityTest : public testing::Test {
protected:
    void SetUp() override {
        earlier_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("stationspec-identity-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "sub");
        fs::current_path(folder_);
        write("a.spc", "3 35\n");
        write("b.spc", "3 35\n");  // the same bytes, another file
        fs::create_symlink("a.spc", folder_ / "soft");
        fs::create_symlink("soft", folder_ / "soft_to_soft");
        fs::create_hard_link(folder_ / "a.spc", folder_ / "hard");
        fs::create_symlink("missing", folder_ / "dangling");
        fs::create_symlink("..", folder_ / "sub" / "up");
    }
    void TearDown() override {
        fs::current_path(earlier_);
        fs::remove_all(folder_);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

    fs::path earlier_;
    fs::path folder_;
};

TEST_F(FileIdentityTest, NamesLeadingToOneRegularFileShareItsIdentity) {
    const auto a = identity_of("a.spc");
    ASSERT_TRUE(a);
    for (const char* same : {"soft", "soft_to_soft", "hard", "sub/up/a.spc", "./a.spc", "sub/../a.spc"}) {
        EXPECT_EQ(identity_of(same), a) << same;
    }
    EXPECT_NE(identity_of("b.spc"), a);
}

TEST_F(FileIdentityTest, NamesLeadingNowhereOrToNoRegularFileHaveNone) {
    for (const std::string name : {"missing", "dangling", "sub", "/dev/null", ""}) {
        EXPECT_FALSE(identity_of(name)) << name;
    }
}

TEST_F(FileIdentityTest, OutputsOverTheFirstFileAreRefusedByNameAndByIdentity) {
    const std::string input = "a.spc";
    struct Case {
        std::string eng, txt, dat;
        bool refused;
    } cases[] = {
        {"out.eng", "out.txt", "out.dat", false}, {"a.spc", "a.txt", "a.dat", true},
        {"soft", "x.txt", "x.dat", true},         {"x.eng", "hard", "x.dat", true},
        {"x.eng", "x.txt", "sub/up/a.spc", true}, {"b.spc", "b.txt", "b.dat", false},
        {"dangling", "d.txt", "d.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eng + " " + c.txt + " " + c.dat);
        const std::vector<std::string> outputs = {c.eng, c.txt, c.dat};
        const auto refusal = output_over_first_file(input, outputs);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(refusal->kind, core::FailureKind::refused_alias) << refusal->message;
        }
    }
}

TEST_F(FileIdentityTest, TheReasonAFileCannotBeOpenedIsTheSystemsOwn) {
    EXPECT_EQ(open_failure_reason("missing"), "No such file or directory");
    EXPECT_EQ(open_failure_reason("dangling"), "No such file or directory");
    EXPECT_EQ(open_failure_reason(""), "No such file or directory");
    EXPECT_EQ(open_failure_reason("sub"), "Is a directory");
    EXPECT_EQ(open_failure_reason("a.spc/x"), "Not a directory");
}

}  // namespace
}  // namespace stationspec::output
