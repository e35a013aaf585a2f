// SPDX-License-Identifier: MIT
#include "bext.h"

#include "cli.h"

namespace ltcstamp {

namespace {

// Offsets into the chunk's data (EBU Tech 3285).
constexpr std::size_t kTimeReference = 338;  // low 32 bits, then high
constexpr std::size_t kVersion = 346;
constexpr std::size_t kLoudness = 412;  // five int16 fields, version 2
constexpr int kLoudnessFields = 5;

// Low byte first, so 0x7FFF is stored as FF 7F. Both bytes must already exist in `s`, since
// indexing does not grow it.
void put_u16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

}  // namespace

std::string stamped_bext(const std::optional<std::string>& old, uint64_t time_reference, const std::string& name) {
    std::string b;
    if (old) {
        // This length check keeps the eight bytes written from offset 338 inside an existing
        // chunk.
        if (old->size() < kBextFixed) {
            ltctools::fail(name + ": bext chunk of " + std::to_string(old->size()) + " bytes, shorter than its " +
                           std::to_string(kBextFixed) + " fixed bytes");
        }
        b = *old;
    } else {
        b.assign(kBextFixed, '\0');
        put_u16(b, kVersion, 2);
        for (int k = 0; k < kLoudnessFields; ++k) put_u16(b, kLoudness + 2 * k, 0x7FFF);
    }
    // Low byte first over all eight bytes, which puts the low 32 bits ahead of the high ones.
    for (int i = 0; i < 8; ++i) b[kTimeReference + i] = static_cast<char>(time_reference >> (8 * i) & 0xFF);
    return b;
}

uint64_t bext_time_reference(const std::string& bext) {
    uint64_t v = 0;
    // Runs from the high byte down. The unsigned cast stops a byte above 0x7F from sign-extending
    // over the bytes already gathered.
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bext.at(kTimeReference + i));
    return v;
}

}  // namespace ltcstamp
