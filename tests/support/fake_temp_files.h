#pragma once
// A temporary-file list for tests: files go into a directory the test chooses (and owns); nothing
// is registered for exit or signal cleanup. Deletions are real, so a test can check both the
// list and the disk, and are counted.

#include <string>
#include <vector>

#include "platform/temp_files.h"

namespace sr::platform {

class FakeTempFileStore final : public ListedTempFiles {
public:
    explicit FakeTempFileStore(std::string directory) : directory_(std::move(directory)) {}

    std::string soundFilePath(int section) const override { return directory_ + "/" + soundFileName(section); }
    void removeAll() override {
        ++removeAllCalls;
        ListedTempFiles::removeAll();
    }
    Result<void> checkRoomFor(std::int64_t bytes) const override { return platform::checkRoomFor(bytes, freeBytes); }

    int removeAllCalls = 0;
    std::int64_t freeBytes = std::int64_t{1} << 40;  // what checkRoomFor takes as free

private:
    std::string directory_;
};

}  // namespace sr::platform
