// SPDX-License-Identifier: MIT
// A file written whole or not at all: the text goes to a temporary file
// beside the target, which replaces the target only when it is complete.
#pragma once

#include <string>

namespace ltcscan {

class OutputFile {
public:
    // Creates the temporary file now, so that a path that cannot be written
    // fails (ltctools::Failure, naming the path) before any work is done.
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes `text` and puts the file in place.
    void commit(const std::string& text);

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace ltcscan
