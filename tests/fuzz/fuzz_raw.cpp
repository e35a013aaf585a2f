// SPDX-License-Identifier: MIT
// Raw bytes as float samples: every bit pattern (NaN payloads, denormals,
// infinities, huge values) at every length the fuzzer tries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<float> block(size / sizeof(float));
    if (!block.empty()) std::memcpy(block.data(), data, block.size() * sizeof(float));
    ltcfuzz::check_block(block);
    return 0;
}
