// SPDX-License-Identifier: MIT
// An audio file read through libsndfile: seeks where the file allows, reads
// frames of every channel and keeps the channels asked for, one buffer each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sndfile_handle.h"

namespace ltcscan {

class AudioReader {
public:
    // Fails (ltctools::Failure, naming the file) when it cannot be opened, is
    // not audio libsndfile reads, holds no audio or is cut short.
    explicit AudioReader(const std::string& path);

    const std::string& path() const { return path_; }
    int rate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    int64_t frames() const { return info_.frames; }
    // A pipe reads only forward: what lies behind cannot be read again.
    bool seekable() const { return info_.seekable != 0; }

    // Reads `count` frames from frame `start` and stores channel c (0-based)
    // of each at channels[c][at + i] for every c in `wanted`; the buffers must
    // be large enough. Returns the frames read: fewer only at the file's end.
    std::size_t read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                     std::vector<std::vector<float>>& channels, std::size_t at);

private:
    void move_to(int64_t start);

    static constexpr std::size_t kChunkFrames = 8192;
    std::string path_;
    SF_INFO info_{};
    ltctools::SndfileHandle file_;
    int64_t position_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace ltcscan
