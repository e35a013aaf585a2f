// SPDX-License-Identifier: MIT
#include "safe_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli.h"

namespace ltcstamp {

using ltctools::base_of;
using ltctools::directory_of;
using ltctools::fail;

namespace {

std::string error_text() { return std::strerror(errno); }

// Ctrl-C, a hang-up or a kill while the file is written and renamed waits
// until that is done: the target is then either the old file or the new one,
// and no temporary file is left.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// The temporary file: created with O_EXCL under a name of its own, removed
// unless it was put in place.
class TemporaryFile final : public Sink {
public:
    TemporaryFile(const std::string& target) : target_(target) {
        const std::string stem = directory_of(target) + "/." + base_of(target) + ".ltcstamp-XXXXXX";
        std::string name = stem;
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) fail(target + ": cannot write: " + error_text());
        path_ = name;
    }
    ~TemporaryFile() override {
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const char* data, std::size_t count) override {
        while (count > 0) {
            const ssize_t n = ::write(fd_, data, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail(target_ + ": cannot write: " + (n == 0 ? std::string("no progress") : error_text()));
            data += n;
            count -= static_cast<std::size_t>(n);
            written_ += static_cast<uint64_t>(n);
        }
        start_writeback();
    }

    bool seek(uint64_t offset) override {
        return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }

    // mkostemp gives 0600; a new file gets what the umask allows, a file
    // written in place keeps the original's mode (and owner, where allowed).
    void set_mode(const struct stat* original) {
        if (original != nullptr) {
            if (fchmod(fd_, original->st_mode & 07777) != 0) fail(target_ + ": cannot set the mode: " + error_text());
            if (fchown(fd_, original->st_uid, original->st_gid) != 0) {
                // Only root may give a file away; the group may still fail.
            }
            return;
        }
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd_, 0666 & ~mask) != 0) fail(target_ + ": cannot set the mode: " + error_text());
    }

    void flush_and_close() {
        if (fsync(fd_) != 0) fail(target_ + ": cannot write: " + error_text());
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) fail(target_ + ": cannot write: " + error_text());
    }

    void put_in_place(Replace replace) {
        if (replace == Replace::Never && link(path_.c_str(), target_.c_str()) != 0) {
            // link() refuses an existing name: no file made meanwhile is lost.
            if (errno == EEXIST) fail(target_ + ": exists (use --force to overwrite it)");
            // FAT and exFAT cards hold no links: there the name is checked
            // just before the rename instead.
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) fail(target_ + ": cannot write: " + error_text());
            if (access(target_.c_str(), F_OK) == 0) fail(target_ + ": exists (use --force to overwrite it)");
            rename_into_place();
        } else if (replace != Replace::Never) {
            rename_into_place();
        }
        sync_directory();
    }

private:
    // The disk starts on what is written while the rest is copied, so that
    // the flush at the end waits only for the last of it.
    void start_writeback() {
#ifdef __linux__
        constexpr uint64_t kWritebackStep = 8u << 20;
        if (written_ - written_back_ < kWritebackStep) return;
        // Only a hint: where the filesystem takes none, fsync does it all.
        (void)sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(written_ - written_back_),
                              SYNC_FILE_RANGE_WRITE);
        written_back_ = written_;
#endif
    }

    void rename_into_place() {
        if (std::rename(path_.c_str(), target_.c_str()) != 0) fail(target_ + ": cannot write: " + error_text());
        path_.clear();
    }

    void sync_directory() {
        const int dir = open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;  // the file is in place; only its durability is in doubt
        const int synced = fsync(dir);
        close(dir);
        if (synced != 0) fail(target_ + ": written, but the folder could not be flushed: " + error_text());
    }

    std::string target_;
    std::string path_;
    int fd_ = -1;
    uint64_t written_ = 0;       // bytes written, in order (a seek back leaves it)
    uint64_t written_back_ = 0;  // of which the disk was asked to start on
};

}  // namespace

FileBytes::FileBytes(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(path + ": cannot open: " + error_text());
    struct stat st {};
    if (fstat(fd_, &st) != 0) fail(path + ": cannot open: " + error_text());
    if (!S_ISREG(st.st_mode)) {
        close(fd_);
        fd_ = -1;
        fail(path + ": not a regular file");
    }
    size_ = static_cast<uint64_t>(st.st_size);
}

FileBytes::~FileBytes() {
    if (fd_ >= 0) close(fd_);
}

void FileBytes::read(uint64_t offset, std::size_t count, char* out) const {
    while (count > 0) {
        const ssize_t n = pread(fd_, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(path_ + ": cannot read: " + error_text());
        if (n == 0) fail(path_ + ": cannot read: the file ended early");
        out += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
}

void write_safely(const std::string& target, Replace replace, const std::function<void(Sink&)>& fill) {
    struct stat original {};
    const bool exists = stat(target.c_str(), &original) == 0;
    if (exists && S_ISDIR(original.st_mode)) fail(target + ": cannot write: Is a directory");
    if (exists && replace == Replace::Never) fail(target + ": exists (use --force to overwrite it)");
    if (replace == Replace::InPlace && access(target.c_str(), W_OK) != 0) {
        fail(target + ": cannot write in place: " + error_text());
    }
    SignalsHeld held;
    TemporaryFile temporary(target);
    temporary.set_mode(replace == Replace::InPlace && exists ? &original : nullptr);
    fill(temporary);
    temporary.flush_and_close();
    temporary.put_in_place(replace);
}

}  // namespace ltcstamp
