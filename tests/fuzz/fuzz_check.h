// SPDX-License-Identifier: MIT
// What every fuzz input must satisfy, whatever the samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ltc_signal.h"
#include "ltcextract.h"
#include "tape.h"

namespace ltcfuzz {

[[noreturn]] inline void fault(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Calls the library on the block and checks: nothing written on false;
// values in range on true; the same answer twice; and, when the block was
// made from known frames, an answer the signal carries: one of those frames,
// or a frame read off the block itself by the tape reader, which knows the
// true bit length (`samples_per_bit`; mutations cut, splice and scale but
// never change the speed).
inline void check_block(const std::vector<float>& block,
                        const std::vector<ltctest::Timecode>* encoded = nullptr,
                        double samples_per_bit = 0.0) {
    constexpr int32_t kSentinel = -12345;
    int32_t h = kSentinel, m = kSentinel, s = kSentinel, f = kSentinel;
    const auto count = static_cast<uint32_t>(block.size());
    const bool ok = ConvertBufferToTime(block.empty() ? nullptr : block.data(), count, &h, &m, &s, &f);
    if (!ok) {
        if (h != kSentinel || m != kSentinel || s != kSentinel || f != kSentinel) {
            fault("an output was written on false");
        }
    } else {
        if (h < 0 || h > 45 || m < 0 || m > 85 || s < 0 || s > 85 || f < 0 || f > 45) {
            fault("an output is out of range");
        }
    }
    int32_t h2 = kSentinel, m2 = kSentinel, s2 = kSentinel, f2 = kSentinel;
    const bool again =
        ConvertBufferToTime(block.empty() ? nullptr : block.data(), count, &h2, &m2, &s2, &f2);
    if (again != ok || h2 != h || m2 != m || s2 != s || f2 != f) fault("a second call differs");

    if (ok && encoded != nullptr) {
        const ltctest::Timecode got{h, m, s, f};
        bool carried = false;
        for (const auto& t : *encoded) carried = carried || t == got;
        if (!carried) {
            carried = ltctest::on_tape(ltctest::frames_on_tape(block, samples_per_bit), got);
        }
        if (!carried) fault("a time the signal does not carry");
    }
}

}  // namespace ltcfuzz
