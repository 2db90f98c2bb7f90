#include "output/output_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/failure.h"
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
        folder = fs::temp_directory_path() /
                 ("stationspec-output-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        earlier_folder = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(earlier_folder);
        fs::remove_all(folder);
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    void open(OutputFileSet& files, const char* eng, const char* txt, const char* dat) {
        open_output_files(files, std::string(eng), std::string(txt), std::string(dat));
    }

    fs::path folder;
    fs::path earlier_folder;
};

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

}  // namespace
}  // namespace stationspec::output
