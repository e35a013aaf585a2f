// SPDX-License-Identifier: MIT
// Files read and written so that nothing is lost: the output is made under a
// name of its own beside the target (created exclusively), flushed to the
// disk, and only then put in place; any failure on the way leaves the
// target as it was and removes the temporary file.
#pragma once

#include <functional>
#include <string>

#include "wave_file.h"

namespace ltcstamp {

// A file open for reading, closed when it goes out of scope.
class FileBytes final : public Bytes {
public:
    explicit FileBytes(const std::string& path);  // fails: "PATH: cannot open: ..."
    ~FileBytes() override;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    uint64_t size() const override { return size_; }
    void read(uint64_t offset, std::size_t count, char* out) const override;

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

enum class Replace {
    Never,     // the target must not exist: fails "exists (use --force ...)"
    Existing,  // --force: a file there is replaced
    InPlace,   // the target is the input: its mode is kept, and it must be writable
};

// Writes `target` through `fill`, which writes the whole file to the sink.
// Fails (ltctools::Failure, "TARGET: ...") with the target untouched.
void write_safely(const std::string& target, Replace replace, const std::function<void(Sink&)>& fill);

}  // namespace ltcstamp
