#pragma once
// A test whose files live in a folder of its own, named after the test and the process and
// removed after it, with the whole-file reads and writes such tests compare by.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

class FolderTest : public testing::Test {
protected:
    // prefix: what the folder's name starts with, before the test's own name.
    explicit FolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process too: runs of the suite from other build trees share the folder above.
        folder = std::filesystem::temp_directory_path() / (prefix_ + test->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::filesystem::path folder;

private:
    std::string prefix_;
};

}  // namespace test_support
