// SPDX-License-Identifier: MIT
// Blocks of 2^31 samples and more: the count is a full unsigned 32 bits.
// The block is an anonymous mapping of zero pages (silence) with LTC written
// into the few pages that need it, so it costs address space, not memory.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "ltc_signal.h"

namespace {

using ltctest::Timecode;

class MappedBlock {
public:
#ifdef _WIN32
    // Committed pages read as zero and take memory only once written; Wine
    // may still refuse a commit this large, and the test is skipped then.
    explicit MappedBlock(std::uint64_t samples) : bytes_(samples * sizeof(float)) {
        data_ = static_cast<float*>(
            VirtualAlloc(nullptr, bytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }
    ~MappedBlock() {
        if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
    }
#else
    explicit MappedBlock(std::uint64_t samples) : bytes_(samples * sizeof(float)) {
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<float*>(p);
    }
    ~MappedBlock() {
        if (data_ != nullptr) munmap(data_, bytes_);
    }
#endif
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;

    float* data() const { return data_; }

private:
    std::size_t bytes_;
    float* data_;
};

constexpr std::uint64_t kTwo31 = std::uint64_t{1} << 31;
constexpr std::uint32_t kMaxCount = UINT32_MAX;

struct Placement {
    const char* name;
    std::uint64_t ltc_at;  // first LTC sample; kMaxCount: the LTC ends the block
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

class LargeBlockTest : public ::testing::TestWithParam<Placement> {};

// LTC anywhere in a block of 2^32 - 1 samples of silence gives its first
// frame, however long the silence before it ran.
TEST_P(LargeBlockTest, LtcIsFoundAnywhereInAMaximalBlock) {
    const Placement p = GetParam();
    MappedBlock block(kMaxCount);
    if (block.data() == nullptr) {
        GTEST_SKIP() << "cannot map 16 GiB of zero pages here (Wine refuses such a commit)";
    }

    ltctest::SignalParams params;
    params.frames = 8;
    params.start = Timecode{5, 6, 7, 8};
    const auto ltc = ltctest::make_ltc(params);
    const std::uint64_t at = p.ltc_at == kMaxCount ? kMaxCount - ltc.size() : p.ltc_at;
    std::memcpy(block.data() + at, ltc.data(), ltc.size() * sizeof(float));

    EXPECT_EQ(ltctest::extract(block.data(), kMaxCount), params.start);
}

INSTANTIATE_TEST_SUITE_P(Placements, LargeBlockTest,
                         ::testing::Values(Placement{"AtTheStart", 0},
                                           Placement{"JustPast2To31", kTwo31 + 100},
                                           Placement{"AtTheEnd", kMaxCount}),
                         [](const auto& tp) { return std::string(tp.param.name); });

#ifndef _WIN32
// A block of 2^32 - 1 samples made of one small buffer mapped again and again
// (copy on write, so the LTC written at the end lands in the last view only).
class RepeatedBlock {
public:
    RepeatedBlock(const std::vector<float>& pattern, std::uint64_t samples) {
        const std::size_t chunk = pattern.size() * sizeof(float);
        const std::size_t views = (samples * sizeof(float) + chunk - 1) / chunk;
        bytes_ = views * chunk;
        const int fd = memfd_create("ltcextract-pattern", 0);
        if (fd < 0) return;
        if (ftruncate(fd, static_cast<off_t>(chunk)) == 0 &&
            pwrite(fd, pattern.data(), chunk, 0) == static_cast<ssize_t>(chunk)) {
            void* base = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            bool ok = base != MAP_FAILED;
            for (std::size_t v = 0; ok && v < views; ++v) {
                void* at = static_cast<char*>(base) + v * chunk;
                ok = mmap(at, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == at;
            }
            if (ok) {
                data_ = static_cast<float*>(base);
            } else if (base != MAP_FAILED) {
                munmap(base, bytes_);
            }
        }
        close(fd);
    }
    ~RepeatedBlock() {
        if (data_ != nullptr) munmap(data_, bytes_);
    }
    RepeatedBlock(const RepeatedBlock&) = delete;
    RepeatedBlock& operator=(const RepeatedBlock&) = delete;

    float* data() const { return data_; }

private:
    std::size_t bytes_ = 0;
    float* data_ = nullptr;
};

// A burst of square wave at the LTC bit rate (no frame in it) and then a DC
// offset with a little noise: 200, 201, 200, ... on libltc's 8-bit scale
// never crosses its thresholds, so its count of samples since the last level
// change would run past 2^31 over such a block. LTC at the end is found.
TEST(LargeBlock, LtcAfterFourBillionSamplesOfHumIsFound) {
    std::vector<float> hum(1u << 20);  // 4 MiB a view
    for (std::size_t i = 0; i < hum.size(); ++i) {
        const int level = 200 + static_cast<int>(i % 2);
        hum[i] = (static_cast<float>(level - 128) + 0.5f) / 127.0f;
    }
    RepeatedBlock block(hum, kMaxCount);
    if (block.data() == nullptr) GTEST_SKIP() << "cannot map the repeated views here";
    for (std::size_t i = 0; i < 2400; ++i) block.data()[i] = (i / 24) % 2 ? 0.5f : -0.5f;

    ltctest::SignalParams params;
    params.frames = 8;
    params.start = Timecode{22, 33, 44, 5};
    const auto ltc = ltctest::make_ltc(params);
    std::memcpy(block.data() + (kMaxCount - ltc.size()), ltc.data(), ltc.size() * sizeof(float));
    EXPECT_EQ(ltctest::extract(block.data(), kMaxCount), params.start);
}
#endif

}  // namespace
