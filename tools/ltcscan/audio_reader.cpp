// SPDX-License-Identifier: MIT
#include "audio_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli.h"

namespace ltcscan {

using ltctools::fail;

namespace {

// libsndfile opens a WAV or AIFF file whose data ends early and only notes in
// its log that the header gave more ("data : 384000 (should be 99956)").
bool header_gives_more_than_the_file_holds(SNDFILE* file) {
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    return std::strstr(log, "(should be") != nullptr;
}

}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) fail(path + ": cannot open: " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail(path + ": cannot open: Is a directory");
    file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
    if (!file_) fail(path + ": not an audio file libsndfile can read: " + sf_strerror(nullptr));
    if (info_.samplerate <= 0 || info_.channels <= 0) fail(path + ": no audio in the file");
    if (header_gives_more_than_the_file_holds(file_.get())) {
        fail(path + ": truncated: the file ends before the audio its header gives");
    }
}

void AudioReader::move_to(int64_t start) {
    if (start == position_) return;
    if (info_.seekable && sf_seek(file_.get(), start, SEEK_SET) == start) {
        position_ = start;
        return;
    }
    if (start < position_) fail(path_ + ": cannot seek back in the file");
    // Where the file cannot seek, read up to the place.
    while (position_ < start) {
        const auto want = static_cast<sf_count_t>(
            std::min<int64_t>(start - position_, static_cast<int64_t>(kChunkFrames)));
        interleaved_.resize(static_cast<std::size_t>(want) * static_cast<std::size_t>(info_.channels));
        const sf_count_t n = sf_readf_float(file_.get(), interleaved_.data(), want);
        if (n <= 0) fail(path_ + ": truncated: the audio ends before its length");
        position_ += n;
    }
}

std::size_t AudioReader::read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                              std::vector<std::vector<float>>& channels, std::size_t at) {
    count = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count),
                                                       std::max<int64_t>(0, frames() - start)));
    move_to(start);
    const auto stride = static_cast<std::size_t>(info_.channels);
    std::size_t got = 0;
    while (got < count) {
        const std::size_t want = std::min(count - got, kChunkFrames);
        interleaved_.resize(want * stride);
        const sf_count_t n =
            sf_readf_float(file_.get(), interleaved_.data(), static_cast<sf_count_t>(want));
        if (n < 0 || (n == 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR)) {
            fail(path_ + ": read error: " + sf_strerror(file_.get()));
        }
        if (n == 0) fail(path_ + ": truncated: the audio ends before its length");
        const auto frames_read = static_cast<std::size_t>(n);
        for (const int c : wanted) {
            float* out = channels[static_cast<std::size_t>(c)].data() + at + got;
            const float* in = interleaved_.data() + c;
            for (std::size_t i = 0; i < frames_read; ++i) out[i] = in[i * stride];
        }
        got += frames_read;
        position_ += n;
    }
    return got;
}

}  // namespace ltcscan
