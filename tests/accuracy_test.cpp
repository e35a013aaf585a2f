// SPDX-License-Identifier: MIT
// The accuracy sweep: blocks cut at seeded random places out of LTC whose
// frames are known, at every rate from 8 to 192 kHz, at 23.976 to 30 fps, of
// several kinds of signal and lengths from two frames and a bit up. No answer
// may be a time the signal does not carry; for the signals a host should be
// able to rely on, 99.9 % of the answers are the time at the block's start.
// Below 4.5 samples a bit (8 kHz; 11 kHz played fast at 30 fps) a frame
// alone cannot be checked, and at the end of a second the next frame cannot
// vouch for it: there blocks of three frames or more are held to 95 %, and
// shorter ones only to never giving a time not carried.
#include <gtest/gtest.h>

#include "accuracy.h"

namespace {

using ltctest::SignalKind;
using ltctest::Tally;

const ltctest::Reader kLibrary = [](const float* p, std::size_t n) { return ltctest::extract(p, n); };

bool coarse(const ltctest::SweepCell& cell) { return ltctest::samples_per_bit(cell) < 4.5; }

struct Sweep {
    Tally fine;    // 4.5 samples a bit or more
    Tally coarse;  // fewer, blocks of three frames or more
};

Sweep sweep(const std::vector<SignalKind>& kinds, int blocks, std::uint32_t seed) {
    Sweep all;
    for (double rate : ltctest::sweep_rates()) {
        for (double fps : ltctest::sweep_fps()) {
            for (SignalKind kind : kinds) {
                for (double length : {2.2, 3.0, 12.0}) {
                    const ltctest::SweepCell cell{rate, fps, kind, length};
                    const Tally t = ltctest::sweep_cell(cell, blocks, seed++, kLibrary);
                    EXPECT_EQ(t.not_carried, 0)
                        << ltctest::kind_name(kind) << " at " << rate << " Hz, " << fps << " fps, "
                        << length << " frames";
                    if (!coarse(cell)) {
                        all.fine.add(t);
                    } else if (length >= 3.0) {
                        all.coarse.add(t);
                    }
                }
            }
        }
    }
    return all;
}

TEST(Accuracy, NearlyEveryBlockGivesTheTimeAtItsStart) {
    const Sweep s = sweep(ltctest::target_kinds(), 4, 1000);
    for (const Tally* t : {&s.fine, &s.coarse}) EXPECT_EQ(t->not_carried, 0);
    EXPECT_GE(s.fine.on_target * 1000, s.fine.total() * 999)
        << s.fine.on_target << " of " << s.fine.total() << " on target; " << s.fine.later_frame
        << " later, " << s.fine.none << " false";
    EXPECT_GE(s.coarse.on_target * 100, s.coarse.total() * 95)
        << "below 4.5 samples a bit: " << s.coarse.on_target << " of " << s.coarse.total()
        << " on target; " << s.coarse.later_frame << " later, " << s.coarse.none << " false";
}

// At -40 dBFS and in noise 6 dB below the signal the answer may be false or
// a later frame, never a time the signal does not carry.
TEST(Accuracy, QuietAndNoisySignalsNeverGiveATimeNotCarried) {
    const Sweep s = sweep(ltctest::hard_kinds(), 4, 5000);
    EXPECT_EQ(s.fine.not_carried + s.coarse.not_carried, 0);
}

}  // namespace
