// SPDX-License-Identifier: MIT
// Reads a file block by block and asks the library for each block's timecode,
// on every channel in one pass. A call answers at the first frame it trusts,
// so only the start of each block is read: more only while a channel that
// carries timecode has no answer yet. In precise mode the sample where the
// block's frame completes is found through the same export, by the shortest
// prefix of the block that still gives that frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "audio_source.h"
#include "convert.h"
#include "timecode.h"

namespace ltcscan {

struct ScanSettings {
    std::size_t block = 0;       // samples a block, at least 1
    bool precise = true;         // find where each block's frame completes
    std::optional<int> channel;  // 0-based; every channel when not set
    const FrameRate* frame_rate = nullptr;  // the user's, where given
    // Where set, the scan stops this many samples past the start of the
    // first block that gave timecode (ltcstamp needs only the first run);
    // it reads the whole file otherwise.
    std::optional<int64_t> read_past_first;
};

struct BlockResult {
    int64_t start = 0;       // the block's first sample in the file
    std::size_t length = 0;  // samples in the block
    // The library's answer: the block's first whole frame, or the frame the
    // block's first sample cut into where the library read that one. The
    // report puts the first whole frame here once positions tell them apart.
    std::optional<Timecode> timecode;
    // Precise mode: a frame boundary (the file sample of a frame's first
    // level change) and the frame that starts there, in frames after the
    // answered one: 1 where the answered frame ends there, 2 where the
    // library gave it only with the frame after it (rough signal, or a frame
    // the block's first sample cut a few samples off), 0 where the answered
    // frame starts there, -1 where the frame before it does.
    std::optional<int64_t> frame_end;
    int frames_after = 1;
};

struct ChannelScan {
    int channel = 0;  // 0-based
    std::vector<BlockResult> blocks;
    std::optional<double> period;  // samples a frame, where it was measured
    std::size_t found() const;
};

// Scans the whole file. `progress` is called with the samples done so far.
std::vector<ChannelScan> scan_blocks(AudioInput& audio, ConvertFn convert,
                                     const ScanSettings& settings,
                                     const std::function<void(int64_t)>& progress = {});

// The shortest prefix of samples[0, count) for which the export gives `tc`,
// given that the whole gives it; `guess` (a prefix length) is tried first.
std::size_t shortest_prefix_giving(ConvertFn convert, const float* samples, std::size_t count,
                                   const Timecode& tc, std::optional<std::size_t> guess);

}  // namespace ltcscan
