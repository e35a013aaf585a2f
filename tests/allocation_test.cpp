// SPDX-License-Identifier: MIT
// The heap as a call sees it, through an allocator interposed in this test
// binary (the library has no hook for it): what a call allocates, that it
// frees it all, and what it does when an allocation fails.
#include <gtest/gtest.h>

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <ltc.h>

#include "ltc_signal.h"
#include "ltcextract.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {

// Counts only on the thread that armed it, only while armed.
struct HeapWatch {
    bool armed = false;
    int fail_at = 0;  // 1-based allocation to refuse; 0: none
    int allocations = 0;
    int refused = 0;
    int frees = 0;
    std::size_t live = 0;
    std::size_t peak = 0;
    std::array<std::pair<void*, std::size_t>, 64> blocks{};
    std::vector<std::size_t>* sizes = nullptr;
};

thread_local HeapWatch* watch = nullptr;

bool refuse_next() {
    if (watch == nullptr || !watch->armed) return false;
    const int n = ++watch->allocations;
    if (n == watch->fail_at) {
        ++watch->refused;
        return true;
    }
    return false;
}

void note_alloc(void* p, std::size_t size) {
    if (watch == nullptr || !watch->armed || p == nullptr) return;
    for (auto& b : watch->blocks) {
        if (b.first == nullptr) {
            b = {p, size};
            break;
        }
    }
    watch->live += size;
    if (watch->live > watch->peak) watch->peak = watch->live;
}

void note_free(void* p) {
    if (watch == nullptr || !watch->armed || p == nullptr) return;
    for (auto& b : watch->blocks) {
        if (b.first == p) {
            watch->live -= b.second;
            b = {nullptr, 0};
            ++watch->frees;
            return;
        }
    }
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    if (refuse_next()) return nullptr;
    void* p = __libc_malloc(size);
    note_alloc(p, size);
    return p;
}

extern "C" void* calloc(std::size_t n, std::size_t size) {
    if (refuse_next()) return nullptr;
    void* p = __libc_calloc(n, size);
    note_alloc(p, n * size);
    return p;
}

extern "C" void* realloc(void* old, std::size_t size) {
    if (refuse_next()) return nullptr;
    note_free(old);
    void* p = __libc_realloc(old, size);
    note_alloc(p, size);
    return p;
}

extern "C" void free(void* p) {
    note_free(p);
    __libc_free(p);
}

namespace {

struct Armed {
    explicit Armed(HeapWatch& w) {
        watch = &w;
        w.armed = true;
    }
    ~Armed() {
        watch->armed = false;
        watch = nullptr;
    }
};

struct Case {
    const char* name;
    std::vector<float> block;
    int queue = 0;  // the decoder's queue length; 0: no decoder
};

// Blocks, and the queue a call on them gives the decoder: a short one where
// the first 1024 samples cross the centre rarely (LTC at 32 kHz and above),
// the long one where they cross it often (LTC at 8 kHz, noise), none for
// silence.
std::vector<Case> blocks() {
    ltctest::SignalParams one;
    one.frames = 2;
    ltctest::SignalParams minute;
    minute.frames = 60 * 25;
    ltctest::SignalParams low_rate;  // 32 kHz at 30 fps: the most level changes of the short queue's rates
    low_rate.rate = 32000.0;
    low_rate.fps = 30.0;
    ltctest::SignalParams lowest_rate;
    lowest_rate.rate = 8000.0;
    std::vector<float> noise(480000);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = ((i * 7919) % 1000) / 1000.0f - 0.5f;
    return {{"two frames", ltctest::make_ltc(one), 5},
            {"a minute of LTC", ltctest::make_ltc(minute), 5},
            {"LTC at 32 kHz", ltctest::make_ltc(low_rate), 5},
            {"LTC at 8 kHz", ltctest::make_ltc(lowest_rate), 32},
            {"a minute of silence", std::vector<float>(2880000, 0.0f), 0},
            {"ten seconds of noise", noise, 32}};
}

TEST(Allocation, HeapPerCallDoesNotGrowWithTheBlock) {
    std::size_t short_peak = 0;
    std::size_t long_peak = 0;
    for (const auto& c : blocks()) {
        HeapWatch w;
        int32_t h = 0, m = 0, s = 0, f = 0;
        {
            Armed a(w);
            ConvertBufferToTime(c.block.data(), static_cast<uint32_t>(c.block.size()), &h, &m, &s, &f);
        }
        EXPECT_EQ(w.live, 0u) << c.name;
        EXPECT_EQ(w.frees, w.allocations) << c.name;
        if (c.queue == 0) {
            // Nothing to decode: no decoder is made.
            EXPECT_EQ(w.allocations, 0) << c.name;
            continue;
        }
        // The decoder and its queue, both released.
        EXPECT_EQ(w.allocations, 2) << c.name;
        EXPECT_GE(w.peak, c.queue * sizeof(LTCFrameExt)) << c.name;
        std::size_t& peak = c.queue == 5 ? short_peak : long_peak;
        if (peak == 0) peak = w.peak;
        EXPECT_EQ(w.peak, peak) << c.name;
    }
    // The two differ by the queues alone.
    EXPECT_EQ(long_peak - short_peak, (32 - 5) * sizeof(LTCFrameExt));
    std::printf("peak heap per call: %zu bytes (queue of 5: %zu), %zu bytes (queue of 32: %zu)\n",
                short_peak, 5 * sizeof(LTCFrameExt), long_peak, 32 * sizeof(LTCFrameExt));
}

// The decoder (first allocation) or its queue (second) cannot be had: false,
// outputs untouched, nothing left allocated.
TEST(Allocation, FailedAllocationGivesFalseAndLeaksNothing) {
    ltctest::SignalParams params;
    const auto block = ltctest::make_ltc(params);
    for (int fail_at : {1, 2}) {
        SCOPED_TRACE("refusing allocation " + std::to_string(fail_at));
        HeapWatch w;
        w.fail_at = fail_at;
        int32_t h = -7, m = -7, s = -7, f = -7;
        bool ok = true;
        {
            Armed a(w);
            ok = ConvertBufferToTime(block.data(), static_cast<uint32_t>(block.size()), &h, &m, &s, &f);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(w.refused, 1);
        EXPECT_EQ(w.allocations, fail_at);
        EXPECT_EQ(w.frees, fail_at - 1);
        EXPECT_EQ(w.live, 0u);
        EXPECT_TRUE(h == -7 && m == -7 && s == -7 && f == -7);
    }
    // And the next call, with memory, works.
    EXPECT_EQ(ltctest::extract(block), params.start);
}

}  // namespace
