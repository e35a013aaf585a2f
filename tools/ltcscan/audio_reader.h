// SPDX-License-Identifier: MIT
// Audio files read by position: a file libsndfile reads (exact length, seeks
// without decoding) or, through FFmpeg, any container's audio streams,
// compressed or not, and pipes and stdin. The channels of the streams read
// are numbered one after the other, from 0.
#pragma once

#include <optional>
#include <string>

#include "audio_source.h"

namespace ltcscan {

class AudioReader : public AudioInput {
public:
    // `path` "-" is stdin. `stream` (1-based, among the audio streams) reads
    // that stream only; all of them otherwise. Fails (ltctools::Failure,
    // naming the file) when it cannot be opened, holds no audio it can
    // decode, has no such stream, or is a file cut short.
    explicit AudioReader(const std::string& path, std::optional<int> stream = std::nullopt);
};

}  // namespace ltcscan
