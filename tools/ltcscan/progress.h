// SPDX-License-Identifier: MIT
// A one-line bar on stderr, at most a few times a second, cleared at the end.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace ltcscan {

// Redraws one terminal line in place by carriage return; shown_ records that a bar is on screen,
// which both starts the throttle in update() and tells clear(), run again by the destructor,
// whether to erase.
class Progress {
public:
    // A total of zero or less disables the bar, so update() never divides by it.
    Progress(bool enabled, int64_t total) : enabled_(enabled && total > 0), total_(total) {}
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void clear() {
        // Sixty blanks cover the bar's 47 columns.
        if (shown_) std::fprintf(stderr, "\r%*s\r", 60, "");
        shown_ = false;
    }
    void update(int64_t done) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // The first bar, or the first after clear(), is drawn without waiting.
        if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        shown_ = true;
        const int width = 40;
        // Capped so that fill never exceeds width; 250 of 1000 fills 10 and prints 25%.
        const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
        const int fill = static_cast<int>(part * width);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", fill, "########################################",
                     width - fill, "", static_cast<int>(part * 100));
        std::fflush(stderr);
    }

private:
    bool enabled_;
    int64_t total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace ltcscan
