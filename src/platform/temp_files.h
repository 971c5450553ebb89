#pragma once
// Where a section's sound goes while the player runs: one WAV file per section, "dmsq" + section
// index + ".wav", in a temporary directory, and the list of files written (the engine's
// `tempFiles`), which the teardown deletes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace sr::platform {

class TempFileStore {
public:
    virtual ~TempFileStore() = default;

    // The WAV file of section `section` (from 0): <directory>/dmsq<section>.wav.
    virtual std::string soundFilePath(int section) const = 0;
    // Lists `path` as written, unless it is listed already; answers true when it was added.
    virtual bool add(const std::string& path) = 0;
    virtual bool contains(const std::string& path) const = 0;
    virtual const std::vector<std::string>& files() const = 0;
    // Deletes every listed file, ignoring failed deletions, and empties the list.
    virtual void removeAll() = 0;
    // Whether a file of `bytes` bytes fits into the directory with kSpareBytes left over; an
    // error that says how much is free otherwise. Asked before a sound is unpacked: a small
    // recording may claim a sound of gigabytes.
    virtual Result<void> checkRoomFor(std::int64_t bytes) const = 0;
};

// A store that keeps its list in memory and deletes the listed files on removeAll; where they go
// and how much room there is are left to the store.
class ListedTempFiles : public TempFileStore {
public:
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
        for (const std::string& f : files_) std::remove(f.c_str());
        files_.clear();
    }

private:
    std::vector<std::string> files_;
};

// What a sound file must leave free on the file system of the temporary directory.
inline constexpr std::int64_t kSpareBytes = 64LL * 1024 * 1024;

// "dmsq" + section + ".wav", the name a section's sound file has in any temporary directory.
std::string soundFileName(int section);

// The rule of checkRoomFor, given the free bytes.
Result<void> checkRoomFor(std::int64_t bytes, std::int64_t freeBytes);
// Bytes that the user may still write on the file system holding `directory`.
Result<std::int64_t> freeBytesIn(const std::string& directory);

// A directory made for this run (mkdtemp under $TMPDIR, or /tmp; mode 0700, so no other user can
// read the sound or put a file of theirs in its place). Listed files and the directory are removed
// by the destructor, and also when the process exits without running it or is ended by SIGINT or
// SIGTERM.
class PrivateTempDirectory final : public TempFileStore {
public:
    static Result<std::unique_ptr<PrivateTempDirectory>> create();
    ~PrivateTempDirectory() override;

    PrivateTempDirectory(const PrivateTempDirectory&) = delete;
    PrivateTempDirectory& operator=(const PrivateTempDirectory&) = delete;

    const std::string& directory() const { return directory_; }

    std::string soundFilePath(int section) const override;
    bool add(const std::string& path) override;
    bool contains(const std::string& path) const override;
    const std::vector<std::string>& files() const override { return files_; }
    void removeAll() override;
    Result<void> checkRoomFor(std::int64_t bytes) const override;

private:
    explicit PrivateTempDirectory(std::string directory);

    std::string directory_;
    int directorySlot_ = -1;
    std::vector<std::string> files_;
    std::vector<int> fileSlots_;  // exit-cleanup slot of each listed file
};

}  // namespace sr::platform
