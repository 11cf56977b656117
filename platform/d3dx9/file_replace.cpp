// A file's contents replaced through a temporary beside it: the target is
// only ever renamed over, which the kernel does whole or not at all.
#include "platform/d3dx9/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/fault.h"

namespace lensora::d3dx9 {
namespace {

bool fail(const std::string& path, int error, std::string* pError) {
    *pError = path + ": " + std::strerror(error);
    return false;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Written, flushed and closed; errno says why not.
bool writeAndClose(int fd, std::string_view bytes, const struct stat* previous) {
    const bool written =
        (!previous || fchmod(fd, previous->st_mode & 07777) == 0) && writeAll(fd, bytes) && fsync(fd) == 0;
    const int error = errno;
    const bool closed = close(fd) == 0;
    if (!written) errno = error;
    return written && closed;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string* pError) {
    std::string target = path;
    struct stat info {};
    bool exists = lstat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return fail(path, errno, pError);
    if (exists && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved) || stat(resolved, &info) != 0) return fail(path, errno, pError);
        target = resolved;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        *pError = path + ": it is not a regular file";
        return false;
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string stem = folder + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) + "." +
                             std::to_string(getpid()) + "-";
    // A temporary a crashed run left behind has another process's number, or
    // is skipped over.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = stem + std::to_string(attempt) + ".tmp";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(path, errno, pError);
    bool replaced = writeAndClose(fd, bytes, exists ? &info : nullptr);
    if (replaced && FAILED(fault::Check("ReplaceFileContents:rename"))) {
        errno = EIO;
        replaced = false;
    }
    replaced = replaced && rename(temporary.c_str(), target.c_str()) == 0;
    if (!replaced) {
        const int error = errno;
        unlink(temporary.c_str());
        return fail(path, error, pError);
    }
    // The rename itself reaches the disk with the folder; should that flush
    // fail, the file is replaced all the same, and the old or the new contents
    // are what a crash leaves.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

}  // namespace lensora::d3dx9
