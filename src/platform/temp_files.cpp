#include "platform/temp_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exit_cleanup.h"

namespace sr::platform {

std::string soundFileName(int section) { return "dmsq" + std::to_string(section) + ".wav"; }

Result<std::unique_ptr<PrivateTempDirectory>> PrivateTempDirectory::create() {
    std::string base = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] != '\0') base = tmpdir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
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
    rmdir(directory_.c_str());
    exit_cleanup::unregister(directorySlot_);
}

std::string PrivateTempDirectory::soundFilePath(int section) const {
    return directory_ + "/" + soundFileName(section);
}

bool PrivateTempDirectory::add(const std::string& path) {
    if (contains(path)) return false;
    files_.push_back(path);
    fileSlots_.push_back(exit_cleanup::registerPath(path, false));
    return true;
}

bool PrivateTempDirectory::contains(const std::string& path) const {
    return std::find(files_.begin(), files_.end(), path) != files_.end();
}

void PrivateTempDirectory::removeAll() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        unlink(files_[i].c_str());
        exit_cleanup::unregister(fileSlots_[i]);
    }
    files_.clear();
    fileSlots_.clear();
}

}  // namespace sr::platform
