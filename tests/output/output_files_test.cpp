#include "output/output_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "io/staged_file.h"
#include "output/model_spectrum.h"
#include "output/parameter_series.h"
#include "output/spectral_table.h"

namespace stationspec::output {
namespace {

namespace fs = std::filesystem;

// The table's or the series' path beside a model spectrum path ending in "eng".
std::string beside(const std::string& eng, const char* type) { return eng.substr(0, eng.size() - 3) + type; }

// Each test works in a folder of its own, made the current one.
class OutputFilesTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep tests that run at the same time in separate
        // folders.
        folder = fs::temp_directory_path() /
                 ("stationspec-output-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        // A run that was cut short may have left a folder with the same name, as process ids are
        // reused. Its files would upset the tests that list or expect an empty folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Must be read before the switch on the next line, since TearDown returns to it.
        earlier_folder = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override {
        // Leave the folder before deleting it; otherwise the process would stand in a folder that
        // no longer exists, and the next SetUp could not read its current path.
        fs::current_path(earlier_folder);
        fs::remove_all(folder);
    }

    // Binary mode keeps CR LF visible to the comparisons. A missing file reads as an empty string,
    // so tests for empty files check existence separately.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the next step of the test.
    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    void open(OutputFileSet& files, const char* eng, const char* txt, const char* dat) {
        open_output_files(files, std::string(eng), std::string(txt), std::string(dat));
    }

    fs::path folder;
    fs::path earlier_folder;
};

// The smallest header that write_spectrum_header can turn into two lines: the counts "  1 35" and
// the single frequency " 0.05000".
core::SpectrumFileHeader one_frequency() {
    core::SpectrumFileHeader header;
    header.nf = 1;
    header.nd = 35;
    header.frequencies = {0.05f};
    return header;
}

TEST_F(OutputFilesTest, ExistingFilesAreReplacedOnlyWhenWrittenTo) {
    const std::string earlier = std::string(4000, 'x') + "\r\n";
    write("out.eng", earlier);
    write("out.dat", earlier);

    OutputFileSet files;
    open_output_files(files, "out.eng", "out.txt", "out.dat");
    EXPECT_EQ(read("out.eng"), earlier);
    EXPECT_TRUE(fs::exists(".out.txt.part")) << "all three staged before any is written";
    EXPECT_EQ(read("out.dat"), earlier);

    write_table_header(files.spectral_table);
    write_spectrum_header(files.model_spectrum, one_frequency());
    close_output_files(files);

    EXPECT_EQ(read("out.eng"), "  1 35\r\n 0.05000\r\n");
    EXPECT_EQ(read("out.txt").substr(0, 16), "SPECTRAL TABLE\r\n");
    EXPECT_EQ(read("out.txt").size(), 16u + 230u);
    EXPECT_EQ(read("out.dat"), earlier) << "a file that received no line keeps its content";
}

// The counterpart of the kept out.dat above: without an earlier file to keep, a sink that received
// no line still yields an empty file.
TEST_F(OutputFilesTest, NewFilesExistEvenWhenNothingIsWritten) {
    OutputFileSet files;
    open(files, "out.eng", "out.txt", "out.dat");
    close_output_files(files);
    for (const char* name : {"out.eng", "out.txt", "out.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(name));
        EXPECT_EQ(fs::file_size(name), 0u);
    }
}

// A set that holds no files must accept a close, as happens after a failed open too.
TEST_F(OutputFilesTest, ClosingASetNeverOpenedDoesNothing) {
    OutputFileSet files;
    EXPECT_NO_THROW(close_output_files(files));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(OutputFilesTest, AFileThatCannotBeCreatedEndsTheRunNamingReasonChannelAndFile) {
    struct Case {
        const char* eng;
        const char* in_the_way;  // a folder where the failing file would be
        int channel;
        const char* failing;
        int reason;
        std::vector<const char*> created;  // none: a set is made all or none
        std::vector<const char*> not_created;
    };
    const Case cases[] = {
        {"nodir/out.eng", nullptr, 18, "nodir/out.eng", ENOENT, {}, {}},
        {"out.eng", "out.eng", 18, "out.eng", EISDIR, {}, {"out.txt", "out.dat"}},
        {"out.eng", "out.txt", 15, "out.txt", EISDIR, {}, {"out.eng", "out.dat"}},
        {"out.eng", "out.dat", 19, "out.dat", EISDIR, {}, {"out.eng", "out.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.eng) + " with " + (c.in_the_way ? c.in_the_way : "nothing") + " in the way");
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
        if (c.in_the_way != nullptr) fs::create_directory(c.in_the_way);

        OutputFileSet files;
        try {
            open_output_files(files, c.eng, beside(c.eng, "txt"), beside(c.eng, "dat"));
            ADD_FAILURE() << "no failure";
        } catch (const core::RunFailure& failure) {
            const std::string message = failure.what();
            EXPECT_NE(message.find(std::strerror(c.reason)), std::string::npos) << message;
            EXPECT_NE(message.find("channel " + std::to_string(c.channel)), std::string::npos) << message;
            EXPECT_NE(message.find(std::string("\"") + c.failing + "\""), std::string::npos) << message;
        }
        for (const char* name : c.created) EXPECT_TRUE(fs::is_regular_file(name)) << name;
        for (const char* name : c.not_created) EXPECT_FALSE(fs::exists(name)) << name;
        close_output_files(files);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>(c.in_the_way ? 1 : 0, c.in_the_way ? c.in_the_way : ""))
            << "no temporary file or lock left behind";
    }
}

TEST_F(OutputFilesTest, AFullDiskEndsTheRunAndTakesTheStepBackFromTheOtherFiles) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    {
        OutputFileSet files;
        open(files, "out.eng", "/dev/full", "out.dat");
        write_table_header(files.spectral_table);
        write_spectrum_header(files.model_spectrum, one_frequency());
        try {
            flush_output_files(files);
            ADD_FAILURE() << "no failure";
        } catch (const core::RunFailure& failure) {
            const std::string message = failure.what();
            EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;
            EXPECT_NE(message.find("channel 15"), std::string::npos) << message;
            EXPECT_NE(message.find("\"/dev/full\""), std::string::npos) << message;
        }
        // The lines the table could not take are taken back from the other files too.
        close_output_files(files);
    }
    EXPECT_FALSE(fs::exists("out.eng")) << "no file holds what the others lack";
    EXPECT_FALSE(fs::exists(".out.eng.part"));
}

// Steps of lines of varied lengths for the three files, the same for every run of a test:
// some short, some longer than a block of held bytes.
std::vector<std::array<std::string, 3>> varied_steps(std::size_t count) {
    std::mt19937 random(1998);
    std::vector<std::array<std::string, 3>> steps(count);
    for (std::array<std::string, 3>& step : steps) {
        for (std::string& line : step) {
            const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 3)(random) == 0
                                           ? std::uniform_int_distribution<std::size_t>(20000, 40000)(random)
                                           : std::uniform_int_distribution<std::size_t>(1, 4000)(random);
            line.assign(length, char('a' + random() % 26));
        }
    }
    return steps;
}

// The three files of a set written step by step, plainly or with the steps held back.
struct WrittenSet {
    std::array<std::string, 3> bytes;
    std::optional<std::string> failure;
};

enum class Writing { plain, held };

// Writes the steps into the set under prefix (its files opened for each write), stopping
// as the stop thread would after stop_after steps when given; what the files then hold.
WrittenSet write_set(const std::string& prefix, const std::vector<std::array<std::string, 3>>& steps, Writing writing,
                     std::size_t budget, std::optional<std::size_t> stop_after = std::nullopt) {
    const std::array<std::string, 3> names = {prefix + ".eng", prefix + ".txt", prefix + ".dat"};
    WrittenSet written;
    {
        io::StagedFiles staged(0, budget);
        OutputFileSet files;
        open_output_files(files, names[0], names[1], names[2], &staged);
        if (writing == Writing::held) hold_steps(files, staged);
        try {
            for (std::size_t s = 0; s < steps.size(); ++s) {
                if (stop_after && s == *stop_after) {
                    staged.commit_all();
                    break;
                }
                io::put_line(files.model_spectrum, steps[s][0]);
                io::put_line(files.spectral_table, steps[s][1]);
                io::put_line(files.parameter_series, steps[s][2]);
                flush_output_files(files);
            }
            if (!stop_after) close_output_files(files);
        } catch (const core::RunFailure& failure) {
            written.failure = failure.what();
        }
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::ifstream in(names[k], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        written.bytes[k] = bytes.str();
    }
    return written;
}

// Held back in blocks and written several steps at once, the files end byte for byte as
// files written step by step: with a budget that holds every set's share, one that holds
// less than a step, and none.
TEST_F(OutputFilesTest, StepsHeldBackEndAsStepsWrittenOneByOne) {
    const std::vector<std::array<std::string, 3>> steps = varied_steps(40);
    const WrittenSet plain = write_set("plain", steps, Writing::plain, 0);
    ASSERT_FALSE(plain.failure);
    ASSERT_GT(plain.bytes[0].size(), 100000u);
    for (const std::size_t budget : {std::size_t(8) << 20, io::StagedFiles::held_block, std::size_t(0)}) {
        SCOPED_TRACE(budget);
        const WrittenSet held = write_set("held" + std::to_string(budget), steps, Writing::held, budget);
        EXPECT_FALSE(held.failure);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(held.bytes[k] == plain.bytes[k]) << "file " << k;
    }
}

// A stop puts the files in place with every step held: as the files written step by step
// hold after the same steps.
TEST_F(OutputFilesTest, AStopWritesTheStepsHeldBeforeTheFilesArePutInPlace) {
    const std::vector<std::array<std::string, 3>> steps = varied_steps(12);
    for (const std::size_t stop_after : {std::size_t(1), std::size_t(3), std::size_t(11)}) {
        SCOPED_TRACE(stop_after);
        const std::string tag = std::to_string(stop_after);
        const WrittenSet plain = write_set("plain" + tag, steps, Writing::plain, 0, stop_after);
        const WrittenSet held = write_set("held" + tag, steps, Writing::held, std::size_t(8) << 20, stop_after);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(held.bytes[k] == plain.bytes[k]) << "file " << k;
    }
}

// A write that fails (here the file size limit, as a full disk would) leaves the same
// whole steps in each file whether the steps were held back or not, with the same reason.
TEST_F(OutputFilesTest, AFailedWriteOfHeldStepsKeepsTheStepsWrittenOneByOneWouldKeep) {
    const std::vector<std::array<std::string, 3>> steps = varied_steps(30);
    // Past the limit within the steps, in whichever file first.
    rlimit earlier{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &earlier), 0);
    using Handler = void (*)(int);
    const Handler earlier_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = earlier;
    limit.rlim_cur = 150000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const WrittenSet plain = write_set("plain", steps, Writing::plain, 0);
    const WrittenSet held = write_set("held", steps, Writing::held, std::size_t(8) << 20);
    ::setrlimit(RLIMIT_FSIZE, &earlier);
    std::signal(SIGXFSZ, earlier_handler);
    ASSERT_TRUE(plain.failure);
    ASSERT_TRUE(held.failure);
    const auto reason = [](const std::string& message) { return message.substr(0, message.find(", channel")); };
    EXPECT_EQ(reason(*held.failure), reason(*plain.failure));
    EXPECT_NE(held.failure->find(std::strerror(EFBIG)), std::string::npos) << *held.failure;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(held.bytes[k] == plain.bytes[k]) << "file " << k;
    EXPECT_GT(plain.bytes[2].size(), 0u) << "some steps were written before the failure";
}

}  // namespace
}  // namespace stationspec::output
