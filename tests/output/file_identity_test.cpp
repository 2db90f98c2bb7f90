/*
 * Checks how names are matched to the files they lead to, and how outputs that would fall on an
 * input are refused. The fixture makes one input that can be reached through symbolic links, a
 * hard link and a linked folder, beside a second file with the same bytes; the tests use relative
 * names, which hold only while the fixture's folder is current. The earlier tests look each name
 * up directly. The last two pass a ListedFolders built beforehand, whose answers must match the
 * direct ones as long as no file is made after the listing; once one is, the listing has to be
 * retired.
 */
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
    // Builds the folder in an order that matters: the working directory is saved before it is
    // changed, and a.spc is written before the hard link, which needs an existing file. Removing
    // the folder first clears what an earlier process with the same id may have left.
    void SetUp() override {
        earlier_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("stationspec-identity-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "sub");
        fs::current_path(folder_);
        write("a.spc", "3 35\n");
        write("b.spc", "3 35\n");  // the same bytes, another file
        // The target of a symbolic link is read from the folder that holds the link, so "a.spc"
        // here means the one beside it.
        fs::create_symlink("a.spc", folder_ / "soft");
        fs::create_symlink("soft", folder_ / "soft_to_soft");
        fs::create_hard_link(folder_ / "a.spc", folder_ / "hard");
        fs::create_symlink("missing", folder_ / "dangling");
        // From inside sub, ".." is the test folder, so sub/up/a.spc is a.spc again and
        // sub/up/sub/new.eng is sub/new.eng.
        fs::create_symlink("..", folder_ / "sub" / "up");
    }
    void TearDown() override {
        // The process steps out of the folder before it is removed, and later tests find the
        // working directory they had.
        fs::current_path(earlier_);
        fs::remove_all(folder_);
    }

    // The stream is a temporary, so the file is closed and its bytes are written out by the end of
    // the statement. An existing file is replaced.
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
    // b.spc holds the same bytes as a.spc, so the identity cannot come from the content.
    EXPECT_NE(identity_of("b.spc"), a);
}

TEST_F(FileIdentityTest, NamesLeadingNowhereOrToNoRegularFileHaveNone) {
    // Each name fails in its own way: no entry, a link to nothing, a folder, a device that exists
    // but is no regular file, and an empty name.
    for (const std::string name : {"missing", "dangling", "sub", "/dev/null", ""}) {
        EXPECT_FALSE(identity_of(name)) << name;
    }
}

// The input is hit in turn from each of the three output positions: as eng by its own name and
// through soft, as txt through the hard link, as dat through the linked folder. A copy with equal
// bytes and a link to nothing are no reason to refuse.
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
    // Here a regular file stands where the path needs a folder, which the system reports
    // differently from a missing name.
    EXPECT_EQ(open_failure_reason("a.spc/x"), "Not a directory");
}

// The checks with a listing of the folders give what the checks looking at every name give.
TEST_F(FileIdentityTest, ChecksWithListedFoldersAgreeWithLooksAtEveryName) {
    // A leftover staging file beside staged.eng, and a lock name beside linked.eng that leads to
    // the input, give the staging check below something to find.
    write(".staged.eng.part", "left by a killed run\n");
    fs::create_symlink("a.spc", folder_ / ".linked.eng.lock");
    const std::vector<std::string> names = {"a.spc",
                                            "soft",
                                            "soft_to_soft",
                                            "hard",
                                            "dangling",
                                            "missing",
                                            "sub",
                                            "sub/up/a.spc",
                                            "./a.spc",
                                            "b.spc",
                                            "staged.eng",
                                            "linked.eng",
                                            "sub/new.eng",
                                            "sub/",
                                            "",
                                            "sub/up/b.spc",
                                            "new.eng",
                                            "new.txt",
                                            "missing/x",
                                            "a.spc/x",
                                            "./new.eng",
                                            "sub/up/new.eng",
                                            "sub/../new.eng",
                                            "sub/up/sub/new.eng"};
    // Each folder part named often enough to be listed.
    std::vector<std::string> paths;
    // Twenty rounds put each folder spelling, the absolute one included, above the 16 names that
    // the next test shows to be enough for a listing.
    for (int k = 0; k < 20; ++k) {
        paths.insert(paths.end(), names.begin(), names.end());
        paths.push_back((folder_ / "new.eng").string());
    }
    const ListedFolders listed(paths);
    for (const std::string& name : names) {
        EXPECT_EQ(identity_of(name, &listed), identity_of(name)) << name;
    }
    // One FileKeys looks at every name itself, the other may use the listing. Both are asked for
    // the same names in the same order, and their keys must be equal.
    FileKeys looked;
    FileKeys spared(&listed);
    for (const std::string& name : names) EXPECT_EQ(spared.key(name), looked.key(name)) << name;
    // A name by its absolute path and by a relative one is one place to be.
    EXPECT_FALSE(listed.may_exist((folder_ / "new.eng").string()));
    EXPECT_EQ(spared.key((folder_ / "new.eng").string()), looked.key("new.eng"));

    const std::vector<GuardedInput> inputs = {*guarded_input("first", "a.spc")};
    // In turn: new names only, the input through its hard link, a name with a leftover staging
    // file, a name whose lock leads to the input, and the input through the linked folder.
    const std::vector<std::vector<std::string>> output_sets = {
        {"new.eng", "new.txt"}, {"new.eng", "hard"}, {"staged.eng"}, {"linked.eng"}, {"sub/new.eng", "sub/up/a.spc"}};
    // Turns a refusal into text, with "none" for no refusal, so one comparison covers both whether
    // a check refuses and what it says.
    const auto message = [](const std::optional<core::Failure>& refusal) {
        return refusal ? refusal->message : std::string("none");
    };
    for (const std::vector<std::string>& outputs : output_sets) {
        SCOPED_TRACE(outputs.front());
        EXPECT_EQ(message(output_over_input(inputs, outputs, &listed)), message(output_over_input(inputs, outputs)));
        EXPECT_EQ(message(staging_over_input(inputs, outputs, &listed)), message(staging_over_input(inputs, outputs)));
        EXPECT_EQ(message(output_over_first_file("a.spc", outputs, &listed)),
                  message(output_over_first_file("a.spc", outputs)));
        EXPECT_EQ(message(paths_sharing_a_file(outputs, &listed)), message(paths_sharing_a_file(outputs)));
    }
}

TEST_F(FileIdentityTest, AListingIsTrustedForAbsentNamesUntilItIsRetired) {
    // Sixteen names in one folder are just enough to have it listed.
    const std::vector<std::string> paths(16, "later.eng");
    ListedFolders listed(paths);
    write("later.eng", "made after the listing\n");
    // The file exists by now, but the listing was taken before it was made and still answers that
    // it is absent. Files must therefore not be created while a listing is in use, unless it is
    // retired.
    EXPECT_FALSE(listed.may_exist("later.eng"));
    EXPECT_TRUE(listed.may_exist("a.spc"));
    // A folder named too seldom is not listed: every name in it may exist.
    EXPECT_TRUE(listed.may_exist("sub/anything"));
    // After this the listing rules nothing out, so identity_of looks at the file itself and finds
    // later.eng.
    listed.retire();
    EXPECT_TRUE(listed.may_exist("later.eng"));
    EXPECT_EQ(identity_of("later.eng", &listed), identity_of("later.eng"));
    // Too few names in a folder list none of it.
    const ListedFolders few(std::vector<std::string>(15, "gone.eng"));
    // The name does not exist, but 15 is one short of the 16 above, so the folder was not listed
    // and the answer stays "may exist".
    EXPECT_TRUE(few.may_exist("gone.eng"));
}

}  // namespace
}  // namespace stationspec::output
