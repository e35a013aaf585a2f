// SPDX-License-Identifier: MIT
#include "sndfile_source.h"

#include <algorithm>
#include <cstring>

#include "cli.h"

namespace ltcscan {

using ltctools::fail;

namespace {

std::string log_of(SNDFILE* file) {
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    return log;
}

// libsndfile opens a WAV or AIFF file whose data ends early and only notes in
// its log that the header gave more ("data : 384000 (should be 99956)").
bool header_gives_more_than_the_file_holds(const std::string& log) {
    return log.find("(should be") != std::string::npos;
}

// A WAV written where its writer could not seek back (ffmpeg ... -f wav -)
// gives its data as 0xFFFFFFFF bytes long: to be read to its end.
bool written_as_a_stream(const std::string& log) {
    return log.find("data : 4294967295") != std::string::npos;
}

// Compressed formats libsndfile decodes with their encoder delay left in,
// which would move every frame.
bool keeps_decoder_delay(const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
}

}  // namespace

std::unique_ptr<SndfileSource> SndfileSource::open(const std::string& path) {
    SF_INFO info{};
    ltctools::SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file || info.samplerate <= 0 || info.channels <= 0 || keeps_decoder_delay(info)) return nullptr;
    const std::string log = log_of(file.get());
    if (written_as_a_stream(log)) return nullptr;
    if (header_gives_more_than_the_file_holds(log)) {
        fail(path + ": truncated: the file ends before the audio its header gives");
    }
    return std::unique_ptr<SndfileSource>(new SndfileSource(path, info, std::move(file)));
}

SndfileSource::SndfileSource(std::string path, SF_INFO info, ltctools::SndfileHandle file)
    : path_(std::move(path)), info_(info), file_(std::move(file)) {}

void SndfileSource::move_to(int64_t start) {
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

std::size_t SndfileSource::read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                                std::vector<std::vector<float>>& channels, std::size_t at) {
    count = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count),
                                                       std::max<int64_t>(0, info_.frames - start)));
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
