#pragma once

// A folder of one test process's own under the system's temporary folder, for the files
// its tests write. It is removed with everything in it when the process ends, unless a
// test failed: then it stays for a look at what the program wrote. CTest runs each test
// in a process of its own, so a passing run leaves nothing behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class ProcessScratch {
public:
    explicit ProcessScratch(const std::string& prefix)
        : owner_(::getpid()), root_(std::filesystem::temp_directory_path() / (prefix + std::to_string(owner_))) {}
    ~ProcessScratch() {
        // A child forked by a test never gets here (it ends in _exit), but make sure.
        if (::getpid() != owner_ || testing::UnitTest::GetInstance()->Failed()) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ProcessScratch(const ProcessScratch&) = delete;
    ProcessScratch& operator=(const ProcessScratch&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    pid_t owner_;
    std::filesystem::path root_;
};

}  // namespace test_support
