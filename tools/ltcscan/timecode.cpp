// SPDX-License-Identifier: MIT
#include "timecode.h"

#include <cinttypes>
#include <cstdio>

namespace ltcscan {

// The table is built once and lives until the program ends, so the pointers that the two lookups
// below hand out stay valid. A name is not a key by itself: "29.97" and "30" each stand twice,
// with and without drop-frame.
const std::vector<FrameRate>& frame_rates() {
    static const std::vector<FrameRate> rates = {
        {"23.976", 24000.0 / 1001.0, {24, false}}, {"24", 24.0, {24, false}},
        {"25", 25.0, {25, false}},                 {"29.97", 30000.0 / 1001.0, {30, true}},
        {"29.97", 30000.0 / 1001.0, {30, false}},  {"30", 30.0, {30, false}},
        // Drop-frame counting on frames that come at a full 30 a second: some
        // generators make it.
        {"30", 30.0, {30, true}},
    };
    return rates;
}

// Both the name and the drop flag must match, so "30" finds the non-drop entry and "29.97df" is
// the one name that reaches a drop-frame entry.
const FrameRate* frame_rate_named(const std::string& name) {
    const bool drop = name == "29.97df";
    const std::string base = drop ? "29.97" : name;
    for (const FrameRate& r : frame_rates()) {
        if (base == r.name && r.counting.drop == drop) return &r;
    }
    return nullptr;
}

const FrameRate* with_drop_frame(const FrameRate& rate, bool drop) {
    for (const FrameRate& r : frame_rates()) {
        if (std::string(r.name) == rate.name && r.counting.drop == drop) return &r;
    }
    return nullptr;
}

namespace {

// Drop-frame skips two labels a minute, but not in minutes 0, 10, 20, ...
constexpr int64_t kDroppedPerMinute = 2;
constexpr int64_t kFramesPer10Minutes = 10 * 60 * 30 - 9 * kDroppedPerMinute;  // 17982
constexpr int64_t kFramesPerDropMinute = 60 * 30 - kDroppedPerMinute;          // 1798

// In C++ the remainder takes the sign of the dividend, so -1 would stay -1; here it becomes m - 1,
// the last frame of the day before.
int64_t floor_mod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

int64_t frames_per_day(const Counting& c) {
    return c.drop ? 24 * 6 * kFramesPer10Minutes : int64_t{86400} * c.base;
}

bool label_fits(const Timecode& tc, const Counting& c) {
    if (tc.hours < 0 || tc.hours > 23 || tc.minutes < 0 || tc.minutes > 59 || tc.seconds < 0 ||
        tc.seconds > 59 || tc.frames < 0 || tc.frames >= c.base) {
        return false;
    }
    // Under drop-frame 00:01:00;00 does not exist, while 00:10:00;00 does.
    return !(c.drop && tc.seconds == 0 && tc.frames < kDroppedPerMinute && tc.minutes % 10 != 0);
}

int64_t frame_number(const Timecode& tc, const Counting& c) {
    const int64_t minutes = int64_t{tc.hours} * 60 + tc.minutes;
    const int64_t plain = (minutes * 60 + tc.seconds) * c.base + tc.frames;
    if (!c.drop) return plain;
    // Two labels go for each minute begun, except every tenth: 00:01:00;02 is 1802 - 2 = 1800,
    // right after 00:00:59;29 at 1799.
    return plain - kDroppedPerMinute * (minutes - minutes / 10);
}

Timecode label_of(int64_t number, const Counting& c) {
    int64_t n = floor_mod(number, frames_per_day(c));
    if (c.drop) {
        // Put the skipped labels back, then count as 30 frames a second.
        const int64_t tens = n / kFramesPer10Minutes;
        const int64_t rest = n % kFramesPer10Minutes;
        n += 9 * kDroppedPerMinute * tens;
        if (rest >= kDroppedPerMinute) {
            // The first minute of ten has two frames more than the rest, so they are taken off
            // before dividing: 1800 gives 1798 / 1798 = 1, hence label 1802, 00:01:00;02.
            n += kDroppedPerMinute * ((rest - kDroppedPerMinute) / kFramesPerDropMinute);
        }
    }
    Timecode tc;
    tc.frames = static_cast<int32_t>(n % c.base);
    n /= c.base;
    tc.seconds = static_cast<int32_t>(n % 60);
    n /= 60;
    tc.minutes = static_cast<int32_t>(n % 60);
    tc.hours = static_cast<int32_t>(n / 60);
    return tc;
}

int64_t frames_between(int64_t a, int64_t b, int64_t day) {
    // With a day of 2592000, going from 2591999 to 1 gives -2591998, which the last correction
    // turns into 2.
    int64_t d = (b - a) % day;
    if (d > day / 2) d -= day;
    if (d < -day / 2) d += day;
    return d;
}

std::string format(const Timecode& tc, bool drop) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02" PRId32 ":%02" PRId32 ":%02" PRId32 "%c%02" PRId32,
                  tc.hours, tc.minutes, tc.seconds, drop ? ';' : ':', tc.frames);
    return buf;
}

}  // namespace ltcscan
