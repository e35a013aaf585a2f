// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace ltcscan {

using ltctools::base_of;
using ltctools::directory_of;
using ltctools::fail;

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    // A directory here would otherwise fail only at the rename in commit, after the work is done.
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(path_ + ": cannot write: Is a directory");
    // O_EXCL on a name of our own, so that the umask applies as for any new file.
    const std::string stem = directory_of(path_) + "/." + base_of(path_) + ".ltcscan-" + std::to_string(getpid());
    // Names already taken are passed over: the stem itself, then stem-1 up to stem-100. Any error
    // but EEXIST fails at once.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = stem + (attempt ? "-" + std::to_string(attempt) : "");
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
            temporary_.clear();
            fail(path_ + ": cannot write: " + std::strerror(errno));
        }
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

// Good for one call, since it gives up the descriptor. On failure the target keeps its old content
// and the destructor removes the temporary file.
void OutputFile::commit(const std::string& text) {
    std::size_t done = 0;
    // A write may take only part of the text, so each goes on from done; empty text leaves an
    // empty file.
    while (done < text.size()) {
        const ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(path_ + ": cannot write: " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    // Given up before close, so that the destructor cannot close the same number again when this
    // fails.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail(path_ + ": cannot write: " + std::strerror(errno));
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(path_ + ": cannot write: " + std::strerror(errno));
    // Nothing is left under this name for the destructor to unlink.
    temporary_.clear();
}

}  // namespace ltcscan
