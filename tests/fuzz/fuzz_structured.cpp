// SPDX-License-Identifier: MIT
// A valid LTC signal made with libltc's encoder, then mutated (see
// structured_input.h). Whatever the mutations, an answer must be a time the
// signal carries: one of the encoded frames, or a frame the mutations made
// out of regular cells (a splice can leave 80 of them ending in a sync word).
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "structured_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ltcfuzz::StructuredInput input = ltcfuzz::make_structured_input(data, size);
    ltcfuzz::check_block(input.block, &input.encoded, input.samples_per_bit);
    return 0;
}
