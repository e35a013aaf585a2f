// SPDX-License-Identifier: MIT
#include "media_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "cli.h"

namespace ltcscan {

using ltctools::fail;

void FormatCloser::operator()(AVFormatContext* f) const { avformat_close_input(&f); }
void PacketFreer::operator()(AVPacket* p) const { av_packet_free(&p); }
void FrameFreer::operator()(AVFrame* f) const { av_frame_free(&f); }

namespace {

struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

std::string error_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

// Containers whose timestamps give every packet's place to the sample, so
// that a seek lands where its timestamps say. Raw MP3 and AAC place by
// bitrate, Matroska by the millisecond, Ogg by page: those decode from the
// start instead.
bool places_every_sample(const AVFormatContext& f, const AVRational& time_base, int rate) {
    static constexpr std::array<const char*, 7> kNames = {"mov", "mxf", "wav", "w64", "aiff", "caf", "flac"};
    const std::string name = f.iformat->name;
    const bool listed = std::any_of(kNames.begin(), kNames.end(), [&](const char* n) {
        return name == n || name.rfind(std::string(n) + ",", 0) == 0;
    });
    // A tick must be a whole number of samples.
    return listed && time_base.den > 0 && (static_cast<int64_t>(time_base.num) * rate) % time_base.den == 0;
}

// One channel of a decoded frame as floats at full scale ±1.
void convert(const AVFrame& frame, int channel, int channels, float* out) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* base = planar ? frame.extended_data[channel] : frame.extended_data[0];
    const std::size_t step = planar ? 1 : static_cast<std::size_t>(channels);
    const std::size_t first = planar ? 0 : static_cast<std::size_t>(channel);
    const auto n = static_cast<std::size_t>(frame.nb_samples);
    auto each = [&](auto sample, auto scale) {
        using T = decltype(sample);
        const T* in = reinterpret_cast<const T*>(base) + first;
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(scale(in[i * step]));
    };
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: each(uint8_t{}, [](uint8_t v) { return (v - 128) / 128.0; }); break;
        case AV_SAMPLE_FMT_S16: each(int16_t{}, [](int16_t v) { return v / 32768.0; }); break;
        case AV_SAMPLE_FMT_S32: each(int32_t{}, [](int32_t v) { return v / 2147483648.0; }); break;
        case AV_SAMPLE_FMT_S64: each(int64_t{}, [](int64_t v) { return static_cast<double>(v) / 9223372036854775808.0; }); break;
        case AV_SAMPLE_FMT_FLT: each(float{}, [](float v) { return v; }); break;
        case AV_SAMPLE_FMT_DBL: each(double{}, [](double v) { return v; }); break;
        default: fail("unknown sample format " + std::to_string(frame.format));
    }
}

}  // namespace

// One audio stream read: its decoder and the samples decoded and not yet
// forgotten, samples[c][head + i] at position begin + i.
struct MediaSource::Stream {
    int index = 0;          // in the container
    int number = 0;         // 1-based among its audio streams
    int first_channel = 0;  // among the channels read
    int channels = 0;
    AVRational time_base{0, 1};
    std::unique_ptr<AVCodecContext, CodecFreer> decoder;
    std::optional<int64_t> origin;  // the first sample's timestamp, from the start
    bool anchored = false;          // begin is known: set by its first frame
    bool ended = false;
    int64_t begin = 0;
    std::size_t head = 0;
    std::vector<std::vector<float>> samples;

    std::size_t size() const { return samples[0].size() - head; }
    int64_t end() const { return begin + static_cast<int64_t>(size()); }
};

// Reads a little behind the last (a frame found again, the next block's
// first frame) are served from this much kept.
constexpr int kHistorySeconds = 4;
// Samples decoded ahead of a place sought to, so that the decoder has
// settled: none for PCM; for compressed audio what the container asks (Opus:
// 80 ms) and at least eight coded frames (an AAC frame needs the one before
// for its overlap), or a second where the frame length is not given.
int64_t preroll_of(const AVCodecParameters& p, int rate) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(p.codec_id);
    const bool pcm = d != nullptr && (d->props & AV_CODEC_PROP_LOSSLESS) != 0 &&
                     av_get_exact_bits_per_sample(p.codec_id) > 0;
    if (pcm) return 0;
    if (p.frame_size <= 0) return rate;
    return std::max<int64_t>(p.seek_preroll, 8 * int64_t{p.frame_size});
}

MediaSource::MediaSource(std::string url, std::string name, std::optional<int> stream)
    : url_(std::move(url)), name_(std::move(name)), stream_choice_(stream) {
    open();
}

MediaSource::~MediaSource() = default;

void MediaSource::open() {
    streams_.clear();
    format_.reset();
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, url_.c_str(), nullptr, nullptr);
    if (opened < 0) fail(name_ + ": not an audio file libsndfile or FFmpeg can read: " + error_text(opened));
    format_.reset(raw);
    const int found = avformat_find_stream_info(format_.get(), nullptr);
    if (found < 0) fail(name_ + ": not an audio file FFmpeg can read: " + error_text(found));

    std::vector<int> audio;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream* st = format_->streams[i];
        st->discard = AVDISCARD_ALL;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio.push_back(static_cast<int>(i));
    }
    if (audio.empty()) fail(name_ + ": not an audio file: it holds no audio stream");
    if (stream_choice_ && *stream_choice_ > static_cast<int>(audio.size())) {
        fail(name_ + ": no stream " + std::to_string(*stream_choice_) + ": the file has " +
             std::to_string(audio.size()) + " audio stream(s)");
    }
    channels_ = 0;
    rate_ = 0;
    for (std::size_t n = 0; n < audio.size(); ++n) {
        const int number = static_cast<int>(n) + 1;
        if (stream_choice_ && *stream_choice_ != number) continue;
        AVStream* st = format_->streams[audio[n]];
        const std::string which = name_ + ": stream " + std::to_string(number);
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (codec == nullptr) fail(which + ": no decoder for " + avcodec_get_name(st->codecpar->codec_id));
        Stream s;
        s.index = audio[n];
        s.number = number;
        s.time_base = st->time_base;
        s.decoder.reset(avcodec_alloc_context3(codec));
        if (!s.decoder) fail(which + ": out of memory");
        if (avcodec_parameters_to_context(s.decoder.get(), st->codecpar) < 0) fail(which + ": cannot set up its decoder");
        s.decoder->pkt_timebase = st->time_base;  // to take skipped samples out of the timestamps
        const int ready = avcodec_open2(s.decoder.get(), codec, nullptr);
        if (ready < 0) fail(which + ": cannot open its decoder: " + error_text(ready));
        s.channels = s.decoder->ch_layout.nb_channels;
        const int rate = s.decoder->sample_rate;
        if (s.channels <= 0 || rate <= 0) fail(which + ": no channels or no sample rate");
        if (rate_ != 0 && rate != rate_) {
            fail(name_ + ": audio streams at " + std::to_string(rate_) + " and " + std::to_string(rate) +
                 " Hz: read one with --stream N");
        }
        rate_ = rate;
        s.first_channel = channels_;
        channels_ += s.channels;
        s.samples.resize(static_cast<std::size_t>(s.channels));
        st->discard = AVDISCARD_DEFAULT;
        streams_.push_back(std::move(s));
    }
    if (!length_) length_ = length_an_edit_list_gives();
    seekable_ = format_->pb != nullptr && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    exact_seek_ = seekable_ && places_every_sample(*format_, streams_[0].time_base, rate_);
    preroll_ = 0;
    for (const Stream& s : streams_) preroll_ = std::max(preroll_, preroll_of(*format_->streams[s.index]->codecpar, rate_));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) fail(name_ + ": out of memory");
}

int64_t MediaSource::expected_frames() const {
    if (length_) return *length_;
    if (format_->duration <= 0) return 0;
    return av_rescale_q(format_->duration, AV_TIME_BASE_Q, AVRational{1, rate_});
}

// MOV and MP4 give each track's length in its edit list; the decoder gives
// the last compressed frame whole, up to a frame of padding beyond it.
std::optional<int64_t> MediaSource::length_an_edit_list_gives() const {
    if (std::string(format_->iformat->name).rfind("mov,", 0) != 0) return std::nullopt;
    int64_t longest = 0;
    for (const Stream& s : streams_) {
        const int64_t duration = format_->streams[s.index]->duration;
        if (duration == AV_NOPTS_VALUE || duration <= 0) return std::nullopt;
        longest = std::max(longest, av_rescale_q(duration, s.time_base, AVRational{1, rate_}));
    }
    return longest;
}

bool MediaSource::has_before(int64_t start) const {
    return std::none_of(streams_.begin(), streams_.end(),
                        [&](const Stream& s) { return s.anchored && start < s.begin; });
}

bool MediaSource::seek_near(int64_t start) {
    const Stream& lead = streams_[0];
    const int64_t target = start - preroll_;
    if (!exact_seek_ || target <= 0 || !lead.origin) return false;
    const int64_t ts = *lead.origin + av_rescale_q(target, AVRational{1, rate_}, lead.time_base);
    if (av_seek_frame(format_.get(), lead.index, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    for (Stream& s : streams_) {
        avcodec_flush_buffers(s.decoder.get());
        s.anchored = false;
        s.ended = false;
        s.head = 0;
        for (auto& c : s.samples) c.clear();
        // A track that ends before the place gives no packet to wait for.
        const int64_t duration = format_->streams[s.index]->duration;
        if (duration != AV_NOPTS_VALUE && duration > 0) {
            const int64_t end = av_rescale_q(duration, s.time_base, AVRational{1, rate_});
            if (target >= end) {
                s.anchored = s.ended = true;
                s.begin = end;
            }
        }
    }
    return true;
}

void MediaSource::go_back_to(int64_t start) {
    if (!seekable_) fail(name_ + ": cannot seek back in the file");
    // From the start otherwise: the decoder gives exactly what it gave the first time.
    if (!seek_near(start)) open();
}

// Where a seek costs less than decoding up to the place: further ahead than
// the decoder needs to settle, and more than a little.
bool MediaSource::worth_seeking_ahead_to(int64_t start) const {
    if (!exact_seek_) return false;
    int64_t decoded = std::numeric_limits<int64_t>::max();
    for (const Stream& s : streams_) {
        if (s.ended) return false;
        decoded = std::min(decoded, s.anchored ? s.end() : 0);
    }
    return start - preroll_ > decoded + rate_ / 4;
}

std::size_t MediaSource::read(int64_t start, std::size_t count, const std::vector<int>& wanted,
                              std::vector<std::vector<float>>& channels, std::size_t at) {
    if (length_) {
        count = static_cast<std::size_t>(
            std::min<int64_t>(static_cast<int64_t>(count), std::max<int64_t>(0, *length_ - start)));
    }
    if (count == 0) return 0;
    reading_from_ = start;
    const int64_t end = start + static_cast<int64_t>(count);
    for (int attempt = 0;; ++attempt) {
        if (!has_before(start)) {
            go_back_to(start);
        } else if (attempt == 0 && worth_seeking_ahead_to(start)) {
            seek_near(start);
        }
        seek_missed_ = false;
        decode_up_to(end);
        if (!seek_missed_) break;
        // Back to the furthest place known to hold samples, and on from
        // there; else from the start (a stream ending before the others).
        if (attempt == 0 && seek_near(reached_)) continue;
        if (attempt > 1) fail(name_ + ": cannot find sample " + std::to_string(start) + " again");
        open();
    }
    if (length_) count = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count), std::max<int64_t>(0, *length_ - start)));
    copy_out(start, count, wanted, channels, at);
    return count;
}

void MediaSource::decode_up_to(int64_t end) {
    auto covered = [&] {
        return std::all_of(streams_.begin(), streams_.end(),
                           [&](const Stream& s) { return s.ended || (s.anchored && s.end() >= end); });
    };
    while (!covered() && !seek_missed_) {
        if (!demux_one()) break;
    }
    const bool all_ended = std::all_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.ended; });
    // Sought past the end: where it is, is not known from here.
    if (all_ended && std::any_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.origin && !s.anchored; })) {
        seek_missed_ = true;
    }
    if (!seek_missed_ && all_ended) {
        int64_t longest = 0;
        for (const Stream& s : streams_) longest = std::max(longest, s.anchored ? s.end() : 0);
        length_ = length_ ? std::min(*length_, longest) : longest;
    }
}

// Reads one packet and decodes it; at the end of the input, drains every
// decoder and returns false.
bool MediaSource::demux_one() {
    const int r = av_read_frame(format_.get(), packet_.get());
    if (r == AVERROR_EOF) {
        for (Stream& s : streams_) {
            if (s.ended) continue;
            decode(s, nullptr);
            s.ended = true;
        }
        return false;
    }
    if (r < 0) fail(name_ + ": read error: " + error_text(r));
    const auto s = std::find_if(streams_.begin(), streams_.end(),
                                [&](const Stream& x) { return x.index == packet_->stream_index; });
    if (s != streams_.end() && !s->ended) decode(*s, packet_.get());
    av_packet_unref(packet_.get());
    return true;
}

void MediaSource::decode(Stream& s, const AVPacket* packet) {
    const int sent = avcodec_send_packet(s.decoder.get(), packet);
    // A damaged packet is left out, as players do; the frames go on.
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF) {
        fail(name_ + ": stream " + std::to_string(s.number) + ": cannot decode: " + error_text(sent));
    }
    for (;;) {
        const int got = avcodec_receive_frame(s.decoder.get(), frame_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got == AVERROR_INVALIDDATA) continue;
        if (got < 0) fail(name_ + ": stream " + std::to_string(s.number) + ": cannot decode: " + error_text(got));
        take(s, *frame_);
        av_frame_unref(frame_.get());
    }
}

void MediaSource::take(Stream& s, const AVFrame& frame) {
    if (frame.nb_samples <= 0) return;
    if (frame.ch_layout.nb_channels != s.channels || frame.sample_rate != rate_) {
        fail(name_ + ": stream " + std::to_string(s.number) + ": its channels or rate change midway");
    }
    if (!s.anchored) {
        const int64_t pts = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
        if (!s.origin) {
            // Decoding from the start: the first sample out is sample 0.
            s.origin = pts;
            s.begin = 0;
            if (pts == AV_NOPTS_VALUE) exact_seek_ = false;
        } else {
            if (pts == AV_NOPTS_VALUE) {
                seek_missed_ = true;
                return;
            }
            s.begin = av_rescale_q(pts - *s.origin, s.time_base, AVRational{1, rate_});
            if (s.begin > reading_from_) {
                seek_missed_ = true;
                return;
            }
        }
        s.anchored = true;
    }
    const auto n = static_cast<std::size_t>(frame.nb_samples);
    for (int c = 0; c < s.channels; ++c) {
        auto& v = s.samples[static_cast<std::size_t>(c)];
        v.resize(v.size() + n);
        convert(frame, c, s.channels, v.data() + v.size() - n);
    }
    reached_ = std::max(reached_, s.end());
    forget_before_history(s);
}

void MediaSource::forget_before_history(Stream& s) const {
    const int64_t keep_from = reading_from_ - static_cast<int64_t>(kHistorySeconds) * rate_;
    if (keep_from > s.begin) {
        const auto drop = static_cast<std::size_t>(std::min<int64_t>(keep_from - s.begin, static_cast<int64_t>(s.size())));
        s.head += drop;
        s.begin += static_cast<int64_t>(drop);
    }
    // Moved down once the forgotten part is the larger, so that each sample
    // is moved about once.
    if (s.head > 65536 && 2 * s.head > s.samples[0].size()) {
        for (auto& c : s.samples) c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(s.head));
        s.head = 0;
    }
}

void MediaSource::copy_out(int64_t start, std::size_t count, const std::vector<int>& wanted,
                           std::vector<std::vector<float>>& channels, std::size_t at) const {
    const int64_t end = start + static_cast<int64_t>(count);
    for (const int c : wanted) {
        float* out = channels[static_cast<std::size_t>(c)].data() + at;
        const auto s = std::find_if(streams_.begin(), streams_.end(), [&](const Stream& x) {
            return c >= x.first_channel && c < x.first_channel + x.channels;
        });
        std::fill(out, out + count, 0.0f);  // a stream that ended before the others is silent
        if (s == streams_.end() || !s->anchored) continue;
        const int64_t from = std::max(start, s->begin), to = std::min(end, s->end());
        if (from >= to) continue;
        const float* in = s->samples[static_cast<std::size_t>(c - s->first_channel)].data() + s->head;
        std::copy(in + (from - s->begin), in + (to - s->begin), out + (from - start));
    }
}

}  // namespace ltcscan
