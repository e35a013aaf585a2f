// SPDX-License-Identifier: MIT
// ltcscan's scan of whole files, in process: files of LTC made here with
// libltc's encoder, so that every frame's first sample and label is known,
// scanned as ltcscan scans them and checked frame by frame.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <ltcextract.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_reader.h"
#include "block_scan.h"
#include "ltc_signal.h"
#include "report.h"
#include "sndfile_handle.h"
#include "timecode.h"

namespace {

namespace fs = std::filesystem;
using ltcscan::Timecode;

Timecode tc_of(const ltctest::Timecode& t) { return {t.hours, t.minutes, t.seconds, t.frames}; }

// LTC whose frames are known: frame i starts at starts[i] and carries times[i].
struct Take {
    std::vector<float> samples;
    std::vector<std::size_t> starts;
    std::vector<ltctest::Timecode> times;
};

Take make_take(double rate, double fps, bool drop, ltctest::Timecode start, double seconds) {
    ltctest::SignalParams p;
    p.rate = rate;
    p.fps = fps;
    p.drop_frame = drop;
    p.start = start;
    p.dbfs = -18;
    p.frames = static_cast<int>(std::ceil(seconds * fps)) + 2;
    Take t;
    t.samples = ltctest::make_ltc(p, &t.starts, &t.times);
    return t;
}

class ScanFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ltcscan_files_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes samples [from, from + count) of the take as a mono float WAV.
    std::string write(const Take& t, int rate, std::size_t from, std::size_t count) const {
        const std::string path = (dir_ / "take.wav").string();
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        ltctools::SndfileHandle f(sf_open(path.c_str(), SFM_WRITE, &info));
        EXPECT_TRUE(f) << path;
        count = std::min(count, t.samples.size() - from);
        sf_writef_float(f.get(), t.samples.data() + from, static_cast<sf_count_t>(count));
        return path;
    }

    static ltcscan::FileReport scan(const std::string& path, std::size_t block, bool precise = true) {
        ltcscan::AudioReader audio(path);
        ltcscan::ScanSettings settings;
        settings.block = block;
        settings.precise = precise;
        auto scans = ltcscan::scan_blocks(audio, &ConvertBufferToTime, settings);
        return ltcscan::make_report(path, audio, &ConvertBufferToTime, settings, std::move(scans));
    }

    fs::path dir_;
};

// --- Every frame placed from its own boundaries --------------------------------------

struct PlacementCase {
    const char* name;
    int rate;
    double fps;
    bool drop;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class FramePlacement : public ScanFiles, public ::testing::WithParamInterface<PlacementCase> {};

// A file that starts `offset` samples into a frame, cut from LTC whose frames
// are known. A block's first sample may cut a frame by a few samples, and the
// library may answer that frame: the block still shows its first whole frame,
// where that frame starts to the sample, and the frame its first sample lies
// in with the samples into it; the file shows no discontinuity.
TEST_P(FramePlacement, FirstWholeFrameOfEveryBlockAtEveryOffset) {
    const PlacementCase c = GetParam();
    const Take take = make_take(c.rate, c.fps, c.drop, {10, 0, 0, 0}, 2.2);
    const double period = c.rate / c.fps;
    const auto block = static_cast<std::size_t>(c.rate / 3);  // seven to ten frames, off the grid
    std::vector<std::size_t> offsets;
    for (std::size_t d = 0; d < 16; ++d) offsets.push_back(d);
    for (const double f : {0.5, 1.0}) offsets.push_back(static_cast<std::size_t>(f * period) - 2);
    offsets.push_back(static_cast<std::size_t>(period) - 1);
    for (const std::size_t offset : offsets) {
        SCOPED_TRACE("file starts " + std::to_string(offset) + " samples into a frame");
        const std::size_t cut = take.starts[1] + offset;
        const auto r = scan(write(take, c.rate, cut, 6 * block), block);
        ASSERT_EQ(r.carrying.size(), 1u);
        ASSERT_TRUE(r.analyses[0]);
        const ltcscan::Analysis& a = *r.analyses[0];
        EXPECT_TRUE(a.exact_positions);
        EXPECT_TRUE(a.discontinuities.empty()) << a.discontinuities.size() << " discontinuities, the first at "
                                               << a.discontinuities.front().after.start;
        // The frame that holds sample s of the file, and the first at or after it.
        auto frame_at = [&](std::size_t s) {
            std::size_t i = 1;
            while (take.starts[i + 1] <= cut + s) ++i;
            return i;
        };
        for (std::size_t k = 0; k < r.scans[0].blocks.size(); ++k) {
            const auto b = static_cast<std::size_t>(r.scans[0].blocks[k].start);
            const std::size_t in = frame_at(b);
            const std::size_t whole = take.starts[in] == cut + b ? in : in + 1;
            const ltcscan::FramePoint* p = ltcscan::point_for(a, k);
            ASSERT_NE(p, nullptr) << "block " << k;
            EXPECT_EQ(r.scans[0].blocks[k].timecode, p->timecode) << "block " << k;
            // The first whole frame, where it starts and the frame the
            // block's first sample is in. The samples into that frame come
            // from the frame length, which is a whole number of samples only
            // at some rates (the encoder puts each boundary at the nearest
            // sample): to a sample otherwise. The first block's frame start
            // is measured from its end, with nothing before the file's first
            // sample: to a sample too where the length is not whole.
            // A file that starts within a sample of a boundary that falls
            // between samples may be read as starting on it or a sample into
            // the frame before: either is right to the sample.
            const bool whole_length = period == std::floor(period);
            const double slack = whole_length ? 0.0 : 1.0;
            if (k == 0 && !whole_length && offset <= 1) continue;
            EXPECT_EQ(p->timecode, tc_of(take.times[whole])) << "block " << k << " at " << b;
            EXPECT_EQ(p->at_block_start, tc_of(take.times[in])) << "block " << k << " at " << b;
            EXPECT_NEAR(p->start, static_cast<double>(take.starts[whole] - cut), k == 0 ? slack : 0.0)
                << "block " << k << " at " << b;
            EXPECT_NEAR(p->samples_into_frame, static_cast<double>(cut + b - take.starts[in]), slack + 0.5)
                << "block " << k << " at " << b;
        }
        if (period == std::floor(period) || offset > 1) {
            EXPECT_EQ(a.first_sample, tc_of(take.times[1]));
            EXPECT_NEAR(a.first_sample_into, static_cast<double>(offset), period == std::floor(period) ? 0.5 : 1.5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FramePlacement,
    ::testing::Values(PlacementCase{"Film23976", 48000, 24000.0 / 1001.0, false},
                      PlacementCase{"Fps24", 48000, 24, false},
                      PlacementCase{"Fps24At44k1", 44100, 24, false},  // 1837.5 samples a frame
                      PlacementCase{"Fps25", 48000, 25, false},
                      PlacementCase{"Ntsc2997", 48000, 30000.0 / 1001.0, false},
                      PlacementCase{"Ntsc2997Drop", 48000, 30000.0 / 1001.0, true},
                      PlacementCase{"Ntsc2997At44k1", 44100, 30000.0 / 1001.0, false},
                      PlacementCase{"Fps30", 48000, 30, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
