// SPDX-License-Identifier: MIT
// Audio read by position, whatever holds it: the scan reads through this and
// knows nothing of files. The file readers (libsndfile, FFmpeg; AudioReader)
// and the WebAssembly module (samples the host hands in) provide sources.
// Channels are numbered from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ltcscan {

// What a reader of one input provides.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Samples a channel, once known: a stream may say only at its end.
    virtual std::optional<int64_t> frames() const = 0;
    // A guess for progress where the length is not known yet (0: none).
    virtual int64_t expected_frames() const { return frames().value_or(0); }
    virtual bool seekable() const = 0;
    // As AudioInput::read.
    virtual std::size_t read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                             std::vector<std::vector<float>>& channels, std::size_t at) = 0;
};

// One input as the scan reads it: a source, and the name the outputs give it.
class AudioInput {
public:
    // Stands for the length while a stream's end has not been read.
    static constexpr int64_t kUnknownLength = std::numeric_limits<int64_t>::max() / 4;

    AudioInput(std::string path, std::unique_ptr<AudioSource> source);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    const std::string& path() const { return path_; }
    int rate() const { return source_->rate(); }
    int channels() const { return source_->channels(); }
    // The samples a channel holds, or kUnknownLength until a read reached
    // the end of a stream that did not say.
    int64_t frames() const { return source_->frames().value_or(kUnknownLength); }
    bool length_known() const { return source_->frames().has_value(); }
    int64_t expected_frames() const { return source_->expected_frames(); }
    // A pipe reads only forward: what lies behind cannot be read again.
    bool seekable() const { return source_->seekable(); }

    // Reads `count` frames from frame `start` and stores channel c (0-based)
    // of each at channels[c][at + i] for every c in `wanted`; the buffers must
    // be large enough. Returns the frames read: fewer only at the end.
    std::size_t read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                     std::vector<std::vector<float>>& channels, std::size_t at) {
        return source_->read(start, count, wanted, channels, at);
    }

private:
    std::string path_;
    std::unique_ptr<AudioSource> source_;
};

}  // namespace ltcscan
