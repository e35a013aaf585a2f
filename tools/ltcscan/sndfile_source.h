// SPDX-License-Identifier: MIT
// Audio files read through libsndfile: WAV, RF64, W64, AIFF, FLAC, CAF and
// the rest of its uncompressed and lossless formats. It knows their exact
// length before reading and seeks to a sample without decoding from the
// start; a file whose data ends before its header says is refused.
#pragma once

#include <memory>
#include <string>

#include "audio_source.h"
#include "sndfile_handle.h"

namespace ltcscan {

class SndfileSource final : public AudioSource {
public:
    // The file opened through libsndfile, or nullptr where another reader
    // should take it: libsndfile does not read it, it is a compressed format
    // whose decoder delay libsndfile leaves in (Ogg, MPEG), or a WAV written
    // to a stream, whose header gives no length. Fails when the data ends
    // before the length its header gives.
    static std::unique_ptr<SndfileSource> open(const std::string& path);

    int rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    std::optional<int64_t> frames() const override { return info_.frames; }
    bool seekable() const override { return info_.seekable != 0; }
    std::size_t read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                     std::vector<std::vector<float>>& channels, std::size_t at) override;

private:
    SndfileSource(std::string path, SF_INFO info, ltctools::SndfileHandle file);
    void move_to(int64_t start);

    static constexpr std::size_t kChunkFrames = 8192;
    std::string path_;
    SF_INFO info_{};
    ltctools::SndfileHandle file_;
    int64_t position_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace ltcscan
