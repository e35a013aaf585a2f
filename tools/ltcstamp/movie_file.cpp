// SPDX-License-Identifier: MIT
#include "movie_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/timecode.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli.h"

namespace ltcstamp {

using ltctools::fail;

namespace {

constexpr uint32_t kTimecodeTag = MKTAG('t', 'm', 'c', 'd');

std::string error_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

struct InputCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// The output context only: its AVIOContext is ours (AVFMT_FLAG_CUSTOM_IO).
struct OutputFreer {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};
using Output = std::unique_ptr<AVFormatContext, OutputFreer>;

struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

Input open_input(const std::string& path) {
    AVFormatContext* raw = nullptr;
    // A name FFmpeg would take for a protocol ("a:b.mov") is still a file.
    const int opened = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr);
    if (opened < 0) fail(path + ": cannot open it as a movie: " + error_text(opened));
    Input in(raw);
    const int found = avformat_find_stream_info(in.get(), nullptr);
    if (found < 0) fail(path + ": cannot read its streams: " + error_text(found));
    return in;
}

bool is_timecode_track(const AVStream& st) {
    return st.codecpar->codec_type == AVMEDIA_TYPE_DATA && st.codecpar->codec_tag == kTimecodeTag;
}

// The picture the track follows: not a cover picture.
bool is_moving_picture(const AVStream& st) {
    return st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (st.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

std::string tag_of(const AVDictionary* d, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
    return e != nullptr ? e->value : "";
}

// The muxer for the input's own kind, by its file type box: QuickTime (or no
// file type box, as old QuickTime files have), 3GPP, or ISO MP4.
std::string muxer_for_brand(const std::string& brand) {
    if (brand.empty() || brand.rfind("qt", 0) == 0) return "mov";
    if (brand.rfind("3g2", 0) == 0) return "3g2";
    if (brand.rfind("3g", 0) == 0) return "3gp";
    return "mp4";
}

long double seconds(int64_t ticks, const Ratio& time_base) {
    return static_cast<long double>(ticks) * time_base.num / time_base.den;
}

Ratio ratio(const AVRational& r) { return {r.num, r.den}; }

// The AVIOContext over the sink. An error the sink throws cannot cross
// FFmpeg's C frames: it is kept here, FFmpeg is told EIO, and the caller
// throws it again once FFmpeg has returned.
struct SinkIo {
    Sink& sink;
    std::optional<ltctools::Failure> failure;
    uint64_t written = 0;

    void throw_kept() const {
        if (failure) throw *failure;
    }
};

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const uint8_t*;
#else
using WriteBuffer = uint8_t*;
#endif

int write_to_sink(void* opaque, WriteBuffer buffer, int size) {
    auto* io = static_cast<SinkIo*>(opaque);
    try {
        io->sink.write(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
        io->written += static_cast<uint64_t>(size);
        return size;
    } catch (const ltctools::Failure& f) {
        io->failure = f;
    } catch (...) {
        io->failure = ltctools::Failure{"cannot write: out of memory"};
    }
    return AVERROR(EIO);
}

int64_t seek_in_sink(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<SinkIo*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) return AVERROR(ENOSYS);  // not needed: FFmpeg keeps the position
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET || offset < 0) return AVERROR(EINVAL);
    return io->sink.seek(static_cast<uint64_t>(offset)) ? offset : AVERROR(EIO);
}

struct IoFreer {
    void operator()(AVIOContext* io) const {
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

std::unique_ptr<AVIOContext, IoFreer> io_over(SinkIo& io) {
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer == nullptr) fail("out of memory");
    AVIOContext* ctx = avio_alloc_context(buffer, kBufferSize, 1, &io, nullptr, write_to_sink, seek_in_sink);
    if (ctx == nullptr) {
        av_free(buffer);
        fail("out of memory");
    }
    return std::unique_ptr<AVIOContext, IoFreer>(ctx);
}

// Streams the muxer may refuse, and which can be left out with a message:
// data that is not audio, video or subtitles (a camera's own metadata).
bool may_be_left_out(const AVStream& st) {
    const AVMediaType type = st.codecpar->codec_type;
    return type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE;
}

std::string describe(const AVStream& st, int index) {
    std::string what = "stream " + std::to_string(index) + " (";
    const char* type = av_get_media_type_string(st.codecpar->codec_type);
    what += type != nullptr ? type : "unknown";
    const uint32_t tag = st.codecpar->codec_tag;
    if (tag != 0) {
        what += " '";
        for (int i = 0; i < 4; ++i) what += static_cast<char>(tag >> (8 * i) & 0xFF);
        what += "'";
    } else {
        what += std::string(" ") + avcodec_get_name(st.codecpar->codec_id);
    }
    return what + ")";
}

// The codec tag as the input had it, where the output's kind takes it (as
// FFmpeg's own stream copy decides).
uint32_t tag_to_keep(const AVOutputFormat& format, const AVCodecParameters& par) {
    if (format.codec_tag == nullptr) return par.codec_tag;
    unsigned int own = 0;
    if (av_codec_get_id(format.codec_tag, par.codec_tag) == par.codec_id ||
        av_codec_get_tag2(format.codec_tag, par.codec_id, &own) == 0) {
        return par.codec_tag;
    }
    return 0;
}

void copy_side_data(const AVStream& from, AVStream& to) {
#if LIBAVFORMAT_VERSION_INT < AV_VERSION_INT(60, 15, 100)
    // A rotation, a stereo mode: on the stream, not in its codec parameters.
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& sd = from.side_data[i];
        uint8_t* data = av_stream_new_side_data(&to, sd.type, sd.size);
        if (data == nullptr) fail("out of memory");
        std::memcpy(data, sd.data, sd.size);
    }
#else
    (void)from;  // avcodec_parameters_copy took it (coded_side_data)
    (void)to;
#endif
}

// The reel (tape) name of the timecode track being replaced, kept for the new one.
std::string old_reel_name(const AVFormatContext& in) {
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        if (is_timecode_track(*in.streams[i])) {
            const std::string reel = tag_of(in.streams[i]->metadata, "reel_name");
            if (!reel.empty()) return reel;
        }
    }
    return "";
}

// One attempt at the output's streams and header: `keep_optional` false
// leaves out the streams the muxer may refuse.
struct Mapping {
    Output out;
    std::vector<int> index;  // the output stream of each input stream, -1 for none
};

Mapping set_up_output(const AVFormatContext& in, const AVOutputFormat& format, const MovieLayout& movie,
                      const TrackStart& track, AVIOContext* io, bool keep_optional, std::vector<std::string>& left_out,
                      int& status) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, &format, nullptr, nullptr) < 0) fail("out of memory");
    Mapping m{Output(raw), std::vector<int>(in.nb_streams, -1)};
    AVFormatContext& out = *m.out;
    out.pb = io;
    out.flags |= AVFMT_FLAG_CUSTOM_IO;
    // The file type box's fields are the muxer's to write; the track's
    // timecode is the video stream's alone.
    av_dict_copy(&out.metadata, in.metadata, 0);
    for (const char* key : {"major_brand", "minor_version", "compatible_brands", "timecode"}) {
        av_dict_set(&out.metadata, key, nullptr, 0);
    }
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVStream& from = *in.streams[i];
        if (is_timecode_track(from)) continue;  // replaced
        if (!keep_optional && may_be_left_out(from)) {
            left_out.push_back(describe(from, static_cast<int>(i)));
            continue;
        }
        AVStream* to = avformat_new_stream(&out, nullptr);
        if (to == nullptr || avcodec_parameters_copy(to->codecpar, from.codecpar) < 0) fail("out of memory");
        to->codecpar->codec_tag = tag_to_keep(format, *from.codecpar);
        to->time_base = from.time_base;
        to->avg_frame_rate = from.avg_frame_rate;
        to->r_frame_rate = from.r_frame_rate;
        to->sample_aspect_ratio = from.sample_aspect_ratio;
        to->disposition = from.disposition;
        av_dict_copy(&to->metadata, from.metadata, 0);
        av_dict_set(&to->metadata, "timecode", nullptr, 0);
        copy_side_data(from, *to);
        if (movie.video && static_cast<int>(i) == *movie.video) {
            // The muxer counts the track at this rate.
            to->avg_frame_rate = AVRational{static_cast<int>(movie.frame_rate.num), static_cast<int>(movie.frame_rate.den)};
            av_dict_set(&to->metadata, "timecode", track.label.c_str(), 0);
            // The muxer names the new track's reel from the video's tags.
            const std::string reel = old_reel_name(in);
            if (!reel.empty()) av_dict_set(&to->metadata, "reel_name", reel.c_str(), AV_DICT_DONT_OVERWRITE);
        }
        m.index[i] = to->index;
    }

    AVDictionary* raw_options = nullptr;
    // QuickTime keeps a camera's make, model, place and software under
    // their own keys; without this flag the muxer writes only the few it
    // knows by name.
    if (movie.muxer == "mov") av_dict_set(&raw_options, "movflags", "use_metadata_tags", 0);
    // The input's major brand ("mp42", "XAVC"), not the muxer's default.
    const std::string brand = tag_of(in.metadata, "major_brand");
    if (movie.muxer != "mov" && brand.size() == 4) av_dict_set(&raw_options, "brand", brand.c_str(), 0);
    status = avformat_init_output(&out, &raw_options);
    av_dict_free(&raw_options);
    return m;
}

}  // namespace

MovieLayout read_movie(const std::string& path) {
    const Input in = open_input(path);
    MovieLayout movie;
    movie.muxer = muxer_for_brand(tag_of(in->metadata, "major_brand"));
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream& st = *in->streams[i];
        const int64_t start = st.start_time != AV_NOPTS_VALUE ? st.start_time : 0;
        if (is_moving_picture(st) && !movie.video) {
            movie.video = static_cast<int>(i);
            const bool averaged = st.avg_frame_rate.num > 0 && st.avg_frame_rate.den > 0;
            movie.frame_rate = ratio(averaged ? st.avg_frame_rate : st.r_frame_rate);
            movie.video_start = start;
            movie.video_time_base = ratio(st.time_base);
        } else if (st.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            movie.audio.push_back({st.codecpar->ch_layout.nb_channels, start, ratio(st.time_base)});
        } else if (is_timecode_track(st)) {
            const std::string tc = tag_of(st.metadata, "timecode");
            movie.old_timecodes.push_back(tc.empty() ? "with no start given" : tc);
        }
    }
    return movie;
}

TrackStart first_frame_timecode(const MovieLayout& movie, const StartTime& t, std::optional<int> stream,
                                const std::string& name) {
    // The audio stream whose first sample the LTC's time is at.
    const MovieAudio* audio = nullptr;
    if (stream) {
        if (*stream >= 1 && *stream <= static_cast<int>(movie.audio.size())) audio = &movie.audio[*stream - 1];
    } else {
        int channel = t.channel;
        for (const MovieAudio& a : movie.audio) {
            if (channel < a.channels) {
                audio = &a;
                break;
            }
            channel -= a.channels;
        }
    }
    if (audio == nullptr) fail(name + ": no audio stream holds channel " + std::to_string(t.channel + 1));
    const Ratio rate = movie.frame_rate;
    if (rate.num <= 0 || rate.den <= 0) fail(name + ": the video gives no frame rate: no timecode track can follow it");
    const long double fps = static_cast<long double>(rate.num) / rate.den;
    TrackStart track;
    track.fps = static_cast<int>(std::lround(static_cast<double>(fps)));
    if (track.fps < 1 || track.fps > 255) {
        fail(name + ": video at " + std::to_string(static_cast<double>(fps)) +
             " fps: a timecode track counts 1 to 255 frames a second");
    }
    track.ntsc = std::fabs(static_cast<double>(fps * 1.001L) - track.fps) < 0.01;
    track.drop = t.rate->counting.drop && track.ntsc && track.fps % 30 == 0;

    track.video_after_audio = seconds(movie.video_start, movie.video_time_base) - seconds(audio->start, audio->time_base);
    // Real time since midnight, as the bext time reference counts it, and
    // the video's frames in it.
    const long double at = static_cast<long double>(t.samples_since_midnight) / t.sample_rate + track.video_after_audio;
    const int64_t drops_a_day = track.drop ? int64_t{track.fps / 30 * 2} * (24 * 60 - 24 * 6) : 0;
    const int64_t day = int64_t{track.fps} * 86400 - drops_a_day;
    const auto nearest = static_cast<int64_t>(std::floor(at * fps + 0.5L));
    const int64_t frame = (nearest % day + day) % day;

    AVTimecode tc{};
    const int flags = AV_TIMECODE_FLAG_24HOURSMAX | (track.drop ? AV_TIMECODE_FLAG_DROPFRAME : 0);
    if (av_timecode_init(&tc, AVRational{static_cast<int>(rate.num), static_cast<int>(rate.den)}, flags, 0, nullptr) < 0) {
        fail(name + ": the video's frame rate carries no timecode");
    }
    std::array<char, AV_TIMECODE_STR_SIZE> text{};
    track.label = av_timecode_make_string(&tc, text.data(), static_cast<int>(frame));
    return track;
}

void write_movie(const std::string& path, const MovieLayout& movie, const TrackStart& track, Sink& sink,
                 std::vector<std::string>& left_out) {
    const Input in = open_input(path);
    const AVOutputFormat* format = av_guess_format(movie.muxer.c_str(), nullptr, nullptr);
    if (format == nullptr) fail(path + ": this FFmpeg has no " + movie.muxer + " muxer");
    SinkIo io{sink, std::nullopt, 0};
    const auto avio = io_over(io);

    int status = 0;
    std::vector<std::string> refused;
    Mapping m = set_up_output(*in, *format, movie, track, avio.get(), true, refused, status);
    const bool any_optional = std::any_of(in->streams, in->streams + in->nb_streams, [](const AVStream* st) {
        return !is_timecode_track(*st) && may_be_left_out(*st);
    });
    if (status < 0 && io.written == 0 && any_optional) {
        // The muxer refused a stream before writing a byte: again without
        // the ones that can be left out.
        m = set_up_output(*in, *format, movie, track, avio.get(), false, left_out, status);
    }
    io.throw_kept();
    if (status < 0) fail(path + ": FFmpeg's " + movie.muxer + " muxer cannot write these streams: " + error_text(status));
    status = avformat_write_header(m.out.get(), nullptr);
    io.throw_kept();
    if (status < 0) fail(path + ": cannot write the movie's header: " + error_text(status));

    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet) fail("out of memory");
    int read = 0;
    while ((read = av_read_frame(in.get(), packet.get())) >= 0) {
        const int from = packet->stream_index;
        const int to = from >= 0 && from < static_cast<int>(m.index.size()) ? m.index[static_cast<std::size_t>(from)] : -1;
        if (to < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        av_packet_rescale_ts(packet.get(), in->streams[from]->time_base, m.out->streams[to]->time_base);
        packet->stream_index = to;
        packet->pos = -1;
        const int written = av_interleaved_write_frame(m.out.get(), packet.get());
        io.throw_kept();
        if (written < 0) fail(path + ": cannot write the movie: " + error_text(written));
    }
    if (read != AVERROR_EOF) fail(path + ": read error: " + error_text(read));
    const int ended = av_write_trailer(m.out.get());
    io.throw_kept();
    if (ended < 0) fail(path + ": cannot finish the movie: " + error_text(ended));
    avio_flush(avio.get());
    io.throw_kept();
}

}  // namespace ltcstamp
