#pragma once
// A temporary-file list for tests: files go into a directory the test chooses (and owns); nothing
// is registered for exit or signal cleanup. Deletions are real, so a test can check both the
// list and the disk, and are counted.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/temp_files.h"

namespace sr::platform {

class FakeTempFileStore final : public TempFileStore {
public:
    explicit FakeTempFileStore(std::string directory) : directory_(std::move(directory)) {}

    std::string soundFilePath(int section) const override { return directory_ + "/" + soundFileName(section); }
    bool add(const std::string& path) override {
        if (contains(path)) return false;
        files_.push_back(path);
        return true;
    }
    bool contains(const std::string& path) const override {
        return std::find(files_.begin(), files_.end(), path) != files_.end();
    }
    const std::vector<std::string>& files() const override { return files_; }
    void removeAll() override {
        ++removeAllCalls;
        for (const std::string& f : files_) std::remove(f.c_str());
        files_.clear();
    }
    Result<void> checkRoomFor(std::int64_t bytes) const override { return platform::checkRoomFor(bytes, freeBytes); }

    int removeAllCalls = 0;
    std::int64_t freeBytes = std::int64_t{1} << 40;  // what checkRoomFor takes as free

private:
    std::string directory_;
    std::vector<std::string> files_;
};

}  // namespace sr::platform
