// SPDX-License-Identifier: MIT
// The library's one function as the scan calls it: the export ltcscan loads
// (library.h), or the WebAssembly module's own, linked in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

}  // namespace ltcscan
