// SPDX-License-Identifier: MIT
// Audio read through FFmpeg's libraries: every audio stream of a container
// (MOV, MP4, MXF, MKV, WAV, FLAC, MP3, Ogg, ...), compressed or not, from a
// file, a pipe or stdin. Positions count the samples a decoder gives from the
// stream's start, with the encoder delay, skipped samples and edit lists the
// container declares taken out, so that a frame sits where it was put.
//
// Reading goes forward and keeps the last few seconds, so that a read a
// little behind the last is served again. Containers whose timestamps place
// every sample (MOV/MP4, MXF, WAV, AIFF, CAF, FLAC) are sought, at the place
// for PCM and a few coded frames before it for compressed audio, both back
// and well ahead, where that costs less than decoding up to it; the others
// are decoded on, and opened again to go back. A pipe cannot go back at all.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_source.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace ltcscan {

// FFmpeg's objects, freed by their own functions.
struct FormatCloser {
    void operator()(AVFormatContext* f) const;
};
struct PacketFreer {
    void operator()(AVPacket* p) const;
};
struct FrameFreer {
    void operator()(AVFrame* f) const;
};

class MediaSource final : public AudioSource {
public:
    // `url` is what FFmpeg opens ("pipe:0" for stdin), `name` what messages
    // call it. `stream` is 1-based among the audio streams; all of them are
    // read otherwise, and they must share a sample rate.
    MediaSource(std::string url, std::string name, std::optional<int> stream);
    ~MediaSource() override;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    std::optional<int64_t> frames() const override { return length_; }
    int64_t expected_frames() const override;
    bool seekable() const override { return seekable_; }
    std::size_t read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                     std::vector<std::vector<float>>& channels, std::size_t at) override;

private:
    struct Stream;

    void open();
    std::optional<int64_t> length_an_edit_list_gives() const;
    bool seek_near(int64_t start);
    void go_back_to(int64_t start);
    bool worth_seeking_ahead_to(int64_t start) const;
    bool has_before(int64_t start) const;
    void decode_up_to(int64_t end);
    bool demux_one();
    void decode(Stream& s, const AVPacket* packet);
    void take(Stream& s, const AVFrame& frame);
    void forget_before_history(Stream& s) const;
    void copy_out(int64_t start, std::size_t count, const std::vector<int>& wanted,
                  std::vector<std::vector<float>>& channels, std::size_t at) const;

    std::string url_;
    std::string name_;
    std::optional<int> stream_choice_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    std::vector<Stream> streams_;
    int rate_ = 0;
    int channels_ = 0;
    bool seekable_ = false;
    bool exact_seek_ = false;
    int64_t preroll_ = 0;  // samples decoded before a place sought to
    std::optional<int64_t> length_;
    int64_t reached_ = 0;       // the furthest sample decoded
    int64_t reading_from_ = 0;  // the start of the read in progress
    bool seek_missed_ = false;  // a seek landed after the place wanted
};

}  // namespace ltcscan
