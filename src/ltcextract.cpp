// SPDX-License-Identifier: MIT
// ConvertBufferToTime: the argument checks and the four integers. The work of
// one call (one decoder, fed until a frame can be trusted) is in extract.cpp.

#include "ltcextract.h"

#include <cstdint>

#include <ltc.h>

#include "extract.h"

namespace {

inline void store(std::int32_t* out, unsigned char value) noexcept {
    if (out != nullptr) {
        *out = static_cast<std::int32_t>(value);
    }
}

}  // namespace

extern "C" LTCEXTRACT_API bool LTCEXTRACT_CALL ConvertBufferToTime(
    const float* samples, std::uint32_t sampleCount, std::int32_t* hours, std::int32_t* minutes,
    std::int32_t* seconds, std::int32_t* frames) noexcept {
    if (samples == nullptr || sampleCount == 0) {
        return false;
    }
    SMPTETimecode time{};
    if (ltcextract::detail::first_trusted_frame(samples, sampleCount, time) !=
        ltcextract::detail::Outcome::found) {
        return false;
    }
    store(hours, time.hours);
    store(minutes, time.mins);
    store(seconds, time.secs);
    store(frames, time.frame);
    return true;
}
