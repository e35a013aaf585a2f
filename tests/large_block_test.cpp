// Blocks of 2^31 samples and more: the count is a full unsigned 32 bits.
// The block is an anonymous mapping of zero pages (silence) with LTC written
// into the few pages that need it, so it costs address space, not memory.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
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

// LTC anywhere in a block of 2^32 - 1 samples is found. After a billion
// samples of one level libltc's own sample counter has run far out, so the
// decoder may need a frame or two to lock on: the answer is one of the first
// three frames written.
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

    const auto got = ltctest::extract(block.data(), kMaxCount);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(*got == params.start || *got == ltctest::advance(params.start, 1, 25) ||
                *got == ltctest::advance(params.start, 2, 25))
        << *got;
}

INSTANTIATE_TEST_SUITE_P(Placements, LargeBlockTest,
                         ::testing::Values(Placement{"AtTheStart", 0},
                                           Placement{"JustPast2To31", kTwo31 + 100},
                                           Placement{"AtTheEnd", kMaxCount}),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
