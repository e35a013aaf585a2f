// SPDX-License-Identifier: MIT
// The ltcextract library, loaded at run time by path the way a host loads it.
#pragma once

#include <string>

#include "convert.h"

namespace ltcscan {

// The library installed beside this program (bin/../lib), or in the build tree.
std::string default_library_path();

class Library {
public:
    // Fails (ltctools::Failure) when the file cannot be loaded or lacks the export.
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    ConvertFn convert() const { return convert_; }

private:
    void* handle_;
    ConvertFn convert_ = nullptr;
};

}  // namespace ltcscan
