// SPDX-License-Identifier: MIT
// The ltcextract library, loaded at run time by path the way a host loads it,
// and its one function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "timecode.h"

namespace ltcscan {

using ConvertFn = bool (*)(const float*, uint32_t, int32_t*, int32_t*, int32_t*, int32_t*);

// One call of the export: the block's timecode, or nothing.
inline std::optional<Timecode> read_timecode(ConvertFn convert, const float* samples,
                                             std::size_t count) {
    Timecode tc;
    if (count == 0 || count > UINT32_MAX ||
        !convert(samples, static_cast<uint32_t>(count), &tc.hours, &tc.minutes, &tc.seconds,
                 &tc.frames)) {
        return std::nullopt;
    }
    return tc;
}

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
