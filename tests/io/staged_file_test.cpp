#include "io/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/folder_test.h"

namespace stationspec::io {
namespace {

namespace fs = std::filesystem;

class StagedFileTest : public test_support::FolderTest {
protected:
    StagedFileTest() : FolderTest("stationspec-staged-") {}

    void SetUp() override {
        FolderTest::SetUp();
        fs::create_directories(folder / "elsewhere");
    }

    static void append(StagedFile& file, std::string_view bytes) {
        StagedFile::Outcome outcome;
        ASSERT_EQ(file.append(bytes, outcome), bytes.size());
        ASSERT_TRUE(outcome.ok()) << outcome.failed;
    }
};

// A symlink leads to the file that is replaced: the file is staged beside it, and the link
// stays a link. A link that leads nowhere yet makes the file where it points.
TEST_F(StagedFileTest, ASymlinkedOutputIsStagedAndReplacedWhereTheLinkLeads) {
    struct Case {
        const char* what;
        bool target_exists;
    } cases[] = {{"a link to an existing file", true}, {"a link that leads nowhere yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = folder / "elsewhere" / "real.eng";
        const fs::path link = folder / "out.eng";
        fs::remove(target);
        fs::remove(link);
        if (c.target_exists) write(target, "earlier\n");
        fs::create_symlink("elsewhere/real.eng", link);

        StagedFile file;
        ASSERT_TRUE(file.create(link.string(), nullptr).ok());
        EXPECT_EQ(file.staged_path(), (folder / "elsewhere" / ".real.eng.part").string());
        EXPECT_TRUE(fs::is_symlink(folder / "elsewhere" / ".real.eng.lock"));
        append(file, "new\n");
        EXPECT_EQ(fs::exists(target), c.target_exists) << "untouched until put in place";
        ASSERT_TRUE(file.commit().ok());
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(read(target), "new\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "elsewhere"), fs::directory_iterator()), 1);
    }
}

TEST_F(StagedFileTest, AReplacedFileKeepsItsPermissions) {
    const fs::path path = folder / "out.dat";
    write(path, "earlier\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    StagedFile file;
    ASSERT_TRUE(file.create(path.string(), nullptr).ok());
    append(file, "new\n");
    ASSERT_TRUE(file.commit().ok());
    EXPECT_EQ(read(path), "new\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// What a stop taken on another thread does: every staged file in place, the registry empty.
TEST_F(StagedFileTest, TheRegistryPutsEveryStagedFileInPlaceAtOnce) {
    StagedFiles staged;
    StagedFile written;
    StagedFile idle;
    StagedFile discarded;
    write(folder / "idle.txt", "earlier\n");
    ASSERT_TRUE(written.create((folder / "written.eng").string(), &staged).ok());
    ASSERT_TRUE(idle.create((folder / "idle.txt").string(), &staged).ok());
    ASSERT_TRUE(discarded.create((folder / "gone.dat").string(), &staged).ok());
    discarded.discard();
    append(written, "step\n");
    EXPECT_FALSE(staged.empty());

    staged.commit_all();
    EXPECT_TRUE(staged.empty());
    EXPECT_FALSE(written.is_staged());
    EXPECT_EQ(read(folder / "written.eng"), "step\n");
    EXPECT_EQ(read(folder / "idle.txt"), "earlier\n");
    EXPECT_FALSE(fs::exists(folder / "gone.dat"));
    // Lines after it are dropped: the process is ending.
    append(written, "late\n");
    EXPECT_EQ(read(folder / "written.eng"), "step\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3) << "elsewhere, two files";
}

// A file that a library writes by its name: what it wrote is put in place, and a stop's
// commit of every file, taken while the write is under way, leaves the file out rather
// than put half of it in place.
TEST_F(StagedFileTest, AFileWrittenOutsideIsPutInPlaceAndNotWhileItIsWritten) {
    StagedFiles staged;
    StagedFile file;
    write(folder / "out.nc", "earlier\n");
    ASSERT_TRUE(file.create((folder / "out.nc").string(), &staged).ok());
    const std::string part = file.staged_path();
    file.write_outside([&] {
        std::ofstream(part, std::ios::binary | std::ios::trunc) << "half";
        std::thread([&] { staged.commit_all(); }).join();  // a stop finds the file held
        std::ofstream(part, std::ios::binary | std::ios::app) << " and whole\n";
    });
    EXPECT_EQ(read(folder / "out.nc"), "earlier\n");
    EXPECT_TRUE(file.is_staged());
    file.write_outside([&] { std::ofstream(part, std::ios::binary | std::ios::app) << "more\n"; });
    EXPECT_EQ(file.size(), std::uint64_t(std::string("half and whole\nmore\n").size()));
    EXPECT_TRUE(file.commit().ok());
    EXPECT_EQ(read(folder / "out.nc"), "half and whole\nmore\n");
    EXPECT_FALSE(fs::exists(part));
}

// Files kept open between steps hold exactly what files opened for each step hold, whatever
// the bound; the bound is never passed, a place let go is taken by a file still written,
// and every place comes back once the files are in place.
TEST_F(StagedFileTest, FilesKeptOpenHoldWhatFilesOpenedForEachStepHold) {
    constexpr std::size_t count = 5;
    for (const std::size_t bound : {std::size_t(0), std::size_t(2), std::size_t(8)}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        const fs::path run = folder / ("bound" + std::to_string(bound));
        fs::create_directories(run);
        StagedFiles staged(bound);
        std::vector<StagedFile> files(count);
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_TRUE(files[k].create((run / ("s" + std::to_string(k) + ".eng")).string(), &staged).ok());
        }
        for (int step = 1; step <= 3; ++step) {
            for (std::size_t k = 0; k < count; ++k) {
                if (step == 3 && k == 0) continue;  // put in place after step 2
                append(files[k], "step " + std::to_string(step) + " of " + std::to_string(k) + "\r\n");
            }
            EXPECT_EQ(staged.kept_open(), std::min(bound, step == 3 ? count - 1 : count));
            if (step == 2) {
                ASSERT_TRUE(files[0].commit().ok());
                EXPECT_EQ(staged.kept_open(), std::min(bound, count) - (bound > 0 ? 1 : 0));
            }
        }
        ASSERT_TRUE(files[1].commit().ok());
        staged.commit_all();
        EXPECT_EQ(staged.kept_open(), 0u);
        for (std::size_t k = 0; k < count; ++k) {
            std::string expected;
            for (int step = 1; step <= (k == 0 ? 2 : 3); ++step) {
                expected += "step " + std::to_string(step) + " of " + std::to_string(k) + "\r\n";
            }
            EXPECT_EQ(read(run / ("s" + std::to_string(k) + ".eng")), expected) << k;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), std::ptrdiff_t(count));
    }
}

}  // namespace
}  // namespace stationspec::io

namespace stationspec::io {
namespace {

TEST(LockText, NamesTheHostTheProcessAndItsStartAndReadsAnEarlierLockAsThisHosts) {
    const std::optional<LockHolder> own = lock_holder_of(own_lock_text());
    ASSERT_TRUE(own.has_value()) << own_lock_text();
    EXPECT_FALSE(own->host.empty());
    EXPECT_EQ(own->pid, std::to_string(::getpid()));

    struct Case {
        const char* text;
        std::optional<LockHolder> holder;
    } cases[] = {
        {"node17.cluster:4242:99", LockHolder{"node17.cluster", "4242", "99"}},
        {"4242:99", LockHolder{"", "4242", "99"}},
        {"4242:", LockHolder{"", "4242", ""}},
        {"node:4242:", LockHolder{"node", "4242", ""}},
        {"", std::nullopt},
        {"notes", std::nullopt},
        {":4242:99", std::nullopt},
        {"node:42x:99", std::nullopt},
        {"node:1234567890:99", std::nullopt},
        {"../victim.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<LockHolder> holder = lock_holder_of(c.text);
        ASSERT_EQ(holder.has_value(), c.holder.has_value());
        if (!holder) continue;
        EXPECT_EQ(holder->host, c.holder->host);
        EXPECT_EQ(holder->pid, c.holder->pid);
        EXPECT_EQ(holder->start, c.holder->start);
    }
}

class StagedNameTest : public test_support::FolderTest {
protected:
    StagedNameTest() : FolderTest("stationspec-staged-name-") {}
};

// A temporary file swapped for a link between two writes is never written through, and
// the file it leads to keeps its bytes.
TEST_F(StagedNameTest, ATemporaryFileReplacedBetweenWritesIsNotWrittenThrough) {
    write(folder / "victim", "the victim\n");
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a symlink");
        StagedFile file;
        ASSERT_TRUE(file.create((folder / "out.eng").string(), nullptr).ok());
        fs::remove(folder / ".out.eng.part");
        if (hard) {
            fs::create_hard_link(folder / "victim", folder / ".out.eng.part");
        } else {
            fs::create_symlink("victim", folder / ".out.eng.part");
        }
        StagedFile::Outcome outcome;
        EXPECT_EQ(file.append("step\n", outcome), 0u);
        EXPECT_FALSE(outcome.ok());
        EXPECT_FALSE(file.commit().ok()) << "what is under the temporary name is not put in place";
        EXPECT_EQ(read(folder / "victim"), "the victim\n");
        EXPECT_FALSE(fs::exists(folder / "out.eng"));
        fs::remove(folder / ".out.eng.part");
    }
}

// A file made with the names known absent (from a listing of the folder) ends as one made
// after a look at them, also when a leftover came under the temporary name since: a killed
// run's file is replaced, and a link there refused with the same message.
TEST_F(StagedNameTest, NamesKnownAbsentAreStagedAsNamesLookedAt) {
    write(folder / "victim", "the victim\n");
    enum class Left { nothing, killed_run, link };
    for (const Left left : {Left::nothing, Left::killed_run, Left::link}) {
        std::vector<std::string> refusals;
        for (const KnownAbsent absent : {KnownAbsent{}, KnownAbsent{true, true}}) {
            SCOPED_TRACE(std::to_string(int(left)) + (absent.target ? " known absent" : " looked at"));
            const fs::path part = folder / ".out.eng.part";
            if (left == Left::killed_run) write(part, "half a step");
            if (left == Left::link) fs::create_symlink("victim", part);
            {
                StagedFile file;
                const StagedFile::Outcome outcome = file.create((folder / "out.eng").string(), nullptr, absent);
                refusals.push_back(outcome.refusal);
                if (outcome.ok()) {
                    StagedFile::Outcome appended;
                    EXPECT_EQ(file.append("step\n", appended), 5u);
                    EXPECT_TRUE(file.commit().ok());
                    EXPECT_EQ(read(folder / "out.eng"), "step\n");
                }
            }
            EXPECT_EQ(read(folder / "victim"), "the victim\n");
            EXPECT_FALSE(fs::exists(folder / ".out.eng.lock"));
            fs::remove(folder / "out.eng");
            fs::remove(part);
        }
        EXPECT_EQ(refusals[0], refusals[1]);
        EXPECT_EQ(refusals[0].empty(), left != Left::link);
    }
}

}  // namespace
}  // namespace stationspec::io
