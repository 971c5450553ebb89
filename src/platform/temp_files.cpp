/*
 * Keeps one run's sound files in a directory of its own and clears them away again. create() makes
 * the directory, add() lists a written file, and the destructor deletes the files first and the
 * directory last. Every path held here is also registered with exit_cleanup until it has been
 * dealt with, so fileSlots_ must run index for index beside files_.
 */
#include "platform/temp_files.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exit_cleanup.h"

namespace sr::platform {

std::string soundFileName(int section) { return "dmsq" + std::to_string(section) + ".wav"; }

namespace {

// Rounded up, so that a sound that does not fit never reads as fitting.
std::string megabytes(std::int64_t bytes) {
    constexpr std::int64_t kMiB = 1 << 20;
    // 1,048,577 bytes is one whole MiB and a rest of 1, so it reads "2 MB".
    return std::to_string(bytes / kMiB + (bytes % kMiB > 0 ? 1 : 0)) + " MB";
}

}  // namespace

Result<void> checkRoomFor(std::int64_t bytes, std::int64_t freeBytes) {
    // The spare is subtracted from the free bytes only once they are known to cover it, so nothing
    // goes negative or overflows. With 100 MiB free, up to 36 MiB fits.
    if (bytes >= 0 && freeBytes >= kSpareBytes && bytes <= freeBytes - kSpareBytes) return {};
    return makeError("a sound of " + megabytes(bytes) + " does not fit into the " + megabytes(freeBytes) +
                         " free for temporary files (" + megabytes(kSpareBytes) + " are kept free)",
                     ErrorKind::Io);
}

Result<std::int64_t> freeBytesIn(const std::string& directory) {
    struct statvfs fs {};
    if (statvfs(directory.c_str(), &fs) != 0)
        return makeError("cannot tell the free space of " + directory + ": " + std::strerror(errno), ErrorKind::Io);
    // Blocks free to an unprivileged user, in fragment-size units; capped well inside 64 bits.
    const unsigned long long blocks = fs.f_bavail;
    const unsigned long long unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    constexpr unsigned long long kCap = 1ULL << 62;
    // Dividing the cap tests the product without computing it: at 4096-byte units, more than 2^50
    // blocks answers 2^62.
    if (unit != 0 && blocks > kCap / unit) return static_cast<std::int64_t>(kCap);
    return static_cast<std::int64_t>(blocks * unit);
}

Result<std::unique_ptr<PrivateTempDirectory>> PrivateTempDirectory::create() {
    std::string base = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] != '\0') base = tmpdir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // mkdtemp writes the final name over the X's, so afterwards `pattern` is the real path.
    std::string pattern = base + "/screenreel-XXXXXX";
    // mkdtemp makes the directory with mode 0700 whatever the umask.
    if (mkdtemp(pattern.data()) == nullptr) {
        return makeError("cannot make a temporary directory under " + base + ": " + std::strerror(errno),
                         ErrorKind::Io);
    }
    return std::unique_ptr<PrivateTempDirectory>(new PrivateTempDirectory(std::move(pattern)));
}

PrivateTempDirectory::PrivateTempDirectory(std::string directory) : directory_(std::move(directory)) {
    directorySlot_ = exit_cleanup::registerPath(directory_, true);
}

PrivateTempDirectory::~PrivateTempDirectory() {
    removeAll();
    // rmdir takes only an empty directory, hence removeAll first.
    rmdir(directory_.c_str());
    exit_cleanup::unregister(directorySlot_);
}

std::string PrivateTempDirectory::soundFilePath(int section) const {
    return directory_ + "/" + soundFileName(section);
}

bool PrivateTempDirectory::add(const std::string& path) {
    if (contains(path)) return false;
    files_.push_back(path);
    // Pushed in step with files_, since removeAll pairs the two by index.
    fileSlots_.push_back(exit_cleanup::registerPath(path, false));
    return true;
}

Result<void> PrivateTempDirectory::checkRoomFor(std::int64_t bytes) const {
    const std::int64_t freeBytes = SR_TRY(freeBytesIn(directory_));
    // Qualified because the member of the same name hides the free function.
    return platform::checkRoomFor(bytes, freeBytes);
}

bool PrivateTempDirectory::contains(const std::string& path) const {
    return std::find(files_.begin(), files_.end(), path) != files_.end();
}

void PrivateTempDirectory::removeAll() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // Unlinked before its slot is given up, so the file is never on disk unregistered in
        // between.
        unlink(files_[i].c_str());
        exit_cleanup::unregister(fileSlots_[i]);
    }
    files_.clear();
    fileSlots_.clear();
}

}  // namespace sr::platform
