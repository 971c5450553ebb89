#pragma once
// A directory of its own for each test of the command-line tool (removed afterwards), and what the
// test finds in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace sr::cli {

class CliDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("screenreel-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Every name under the directory, hidden ones too, relative to it.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
            found.insert(std::filesystem::relative(e.path(), dir_).string());
        return found;
    }
    static std::string readText(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    std::filesystem::path dir_;
};

}  // namespace sr::cli
