// SPDX-License-Identifier: MIT
// Argument checks and the outputs: what is written, and when nothing is.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <cstdint>
#include <vector>

#include "ltc_signal.h"
#include "ltcextract.h"

namespace {

// Calls ConvertBufferToTime with null, empty, frameless and valid blocks, and checks both its
// result and what it leaves in the four outputs. Outputs start at a negative marker that no
// timecode digit can produce, so a stray write shows even when the call returns false. Blocks with
// a known start time come from four_frames; the last test goes through ltctest::extract instead,
// since it compares only answers.
constexpr int32_t kUntouched = -7;

struct Outputs {
    int32_t h = kUntouched, m = kUntouched, s = kUntouched, f = kUntouched;
    bool untouched() const {
        return h == kUntouched && m == kUntouched && s == kUntouched && f == kUntouched;
    }
};

// Sets the start time alone; sample rate, frame rate, level and length stay at the SignalParams
// defaults.
std::vector<float> four_frames(ltctest::Timecode start) {
    ltctest::SignalParams params;
    params.start = start;
    return ltctest::make_ltc(params);
}

TEST(Arguments, NullSamplesGiveFalseAndTouchNothing) {
    Outputs o;
    // The count is non-zero, so the null pointer alone must cause the false.
    EXPECT_FALSE(ConvertBufferToTime(nullptr, 48000, &o.h, &o.m, &o.s, &o.f));
    EXPECT_TRUE(o.untouched());
}

TEST(Arguments, ZeroCountGivesFalseAndTouchesNothing) {
    const auto block = four_frames({1, 2, 3, 4});
    Outputs o;
    EXPECT_FALSE(ConvertBufferToTime(block.data(), 0, &o.h, &o.m, &o.s, &o.f));
    EXPECT_TRUE(o.untouched());
}

// Blocks that complete no frame: false, outputs as they were.
TEST(Arguments, BlocksWithoutAFrameTouchNothing) {
    // At 48 kHz and 25 fps a frame is 1920 samples, so the 960 taken below hold half of one.
    const auto ltc = four_frames({1, 2, 3, 4});
    struct Case {
        const char* name;
        std::vector<float> block;
    };
    const std::vector<Case> cases = {
        {"one sample of silence", std::vector<float>(1, 0.0f)},
        {"a second of silence", std::vector<float>(48000, 0.0f)},
        {"a second of DC", std::vector<float>(48000, 0.5f)},
        {"a 1 kHz tone", [] {
             std::vector<float> v(48000);
             // The level flips every 24 samples: 0 to 23 are low, 24 to 47 high, a period of 48
             // samples or 1 kHz at 48 kHz.
             for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i / 24) % 2 ? 0.5f : -0.5f;
             return v;
         }()},
        {"half a frame of LTC", std::vector<float>(ltc.begin(), ltc.begin() + 960)},
    };
    for (const auto& c : cases) {
        Outputs o;
        EXPECT_FALSE(ConvertBufferToTime(c.block.data(), static_cast<uint32_t>(c.block.size()),
                                         &o.h, &o.m, &o.s, &o.f))
            << c.name;
        EXPECT_TRUE(o.untouched()) << c.name;
    }
}

TEST(Arguments, FoundFrameWritesAllFourOutputs) {
    // Four different values, so that two swapped outputs would fail.
    const auto block = four_frames({21, 43, 5, 17});
    Outputs o;
    ASSERT_TRUE(ConvertBufferToTime(block.data(), static_cast<uint32_t>(block.size()), &o.h,
                                    &o.m, &o.s, &o.f));
    EXPECT_EQ(o.h, 21);
    EXPECT_EQ(o.m, 43);
    EXPECT_EQ(o.s, 5);
    EXPECT_EQ(o.f, 17);
}

// A null output is skipped; the others are written and the result stands.
TEST(Arguments, NullOutputsAreSkipped) {
    const auto block = four_frames({21, 43, 5, 17});
    const auto count = static_cast<uint32_t>(block.size());
    const std::array<int32_t, 4> expected = {21, 43, 5, 17};
    // Bit i of the mask makes output i null: mask 5 drops hours and seconds, and mask 15 drops all
    // four, yet the call must still return true.
    for (unsigned mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE("null mask " + std::to_string(mask));
        std::array<int32_t, 4> out = {kUntouched, kUntouched, kUntouched, kUntouched};
        auto pick = [&](unsigned i) { return (mask >> i) & 1u ? nullptr : &out[i]; };
        EXPECT_TRUE(ConvertBufferToTime(block.data(), count, pick(0), pick(1), pick(2), pick(3)));
        for (unsigned i = 0; i < 4; ++i) {
            // A skipped slot must still hold the marker.
            EXPECT_EQ(out[i], (mask >> i) & 1u ? kUntouched : expected[i]) << "output " << i;
        }
    }
}

// The host's block is only read.
TEST(Arguments, SamplesAreNotModified) {
    auto block = four_frames({1, 2, 3, 4});
    block[100] = 3.0f;  // beyond full scale: cleaned on a copy, not in place
    block[200] = std::numeric_limits<float>::quiet_NaN();
    // Copied after both edits, so the comparison covers the odd samples too.
    const auto before = block;
    Outputs o;
    ConvertBufferToTime(block.data(), static_cast<uint32_t>(block.size()), &o.h, &o.m, &o.s, &o.f);
    ASSERT_EQ(block.size(), before.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Bytes are compared because NaN never equals itself, so == would fail on an unchanged
        // sample 200.
        ASSERT_EQ(std::memcmp(&block[i], &before[i], sizeof(float)), 0) << "sample " << i;
    }
}

// Calls keep nothing: the same block gives the same answer after others.
TEST(Arguments, CallsAreIndependent) {
    const auto a = four_frames({1, 0, 0, 0});
    const auto b = four_frames({2, 0, 0, 0});
    const std::vector<float> silence(4000, 0.0f);
    EXPECT_EQ(ltctest::extract(a), (ltctest::Timecode{1, 0, 0, 0}));
    EXPECT_FALSE(ltctest::extract(silence).has_value());
    EXPECT_EQ(ltctest::extract(b), (ltctest::Timecode{2, 0, 0, 0}));
    // State left by the silence or by b would show here as a missing or wrong hour.
    EXPECT_EQ(ltctest::extract(a), (ltctest::Timecode{1, 0, 0, 0}));
}

}  // namespace
