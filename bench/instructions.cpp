// SPDX-License-Identifier: MIT
// One call on one benchmark block, for callgrind: `ltcextract_instructions
// CASE ours|plain` makes the block, calls once to settle lazy binding, then
// once more inside measured_call(), which scripts/bench has callgrind count
// (--toggle-collect), so that making the signal is left out.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ltc.h>

#include "cases.h"
#include "ltcextract.h"

namespace {

bool ours(std::vector<float>& block) {
    int32_t h, m, s, f;
    return ConvertBufferToTime(block.data(), static_cast<uint32_t>(block.size()), &h, &m, &s, &f);
}

// libltc driven the plain way: a decoder per call, the whole block in one
// float feed, the head of the queue.
bool plain(std::vector<float>& block) {
    LTCDecoder* d = ltc_decoder_create(1920, 32);
    ltc_decoder_write_float(d, block.data(), block.size(), 0);
    LTCFrameExt frame;
    const int found = ltc_decoder_read(d, &frame);
    SMPTETimecode t;
    if (found) ltc_frame_to_time(&t, &frame.ltc, LTC_USE_DATE);
    ltc_decoder_free(d);
    return found != 0;
}

}  // namespace

extern "C" __attribute__((noinline)) bool measured_call(bool (*call)(std::vector<float>&),
                                                        std::vector<float>* block) {
    return call(*block);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ltcextract_instructions CASE ours|plain\n");
        return 2;
    }
    int which = -1;
    for (int i = 0; i < ltcbench::kCases; ++i) {
        if (std::strcmp(argv[1], ltcbench::kNames[i]) == 0) which = i;
    }
    const std::string impl = argv[2];
    if (which < 0 || (impl != "ours" && impl != "plain")) {
        std::fprintf(stderr, "ltcextract_instructions: unknown case or implementation\n");
        return 2;
    }
    std::vector<float> block = ltcbench::make_case(which);
    bool (*call)(std::vector<float>&) = impl == "ours" ? ours : plain;
    call(block);
    const bool found = measured_call(call, &block);
    std::printf("%s %s %s\n", argv[1], argv[2], found ? "found" : "none");
    return 0;
}
