// SPDX-License-Identifier: MIT
// Bytes as a WAVE file for ltcstamp's RIFF, bext and iXML code: any input is
// refused with a Failure or read; one that is read is written again, and the
// output must read back with the same chunks in the same order (bext and
// iXML added where missing), the same audio bytes, the time reference
// written, and iXML that stamps to itself again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bext.h"
#include "cli.h"
#include "ixml.h"
#include "wave_file.h"

namespace {

using namespace ltcstamp;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::optional<std::string> data_of(const Bytes& in, const WaveLayout& layout, const char* id) {
    const Chunk* c = layout.find(id);
    if (c == nullptr) return std::nullopt;
    return chunk_data(in, *c);
}

// The ids in order, as the output must have them.
std::vector<std::string> expected_ids(const WaveLayout& layout) {
    std::vector<std::string> ids;
    for (const Chunk& c : layout.chunks) {
        if (c.id == "data") {
            if (layout.find("bext") == nullptr) ids.push_back("bext");
            if (layout.find("iXML") == nullptr) ids.push_back("iXML");
        }
        ids.push_back(c.id);
    }
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const MemoryBytes in(bytes);
    // A time past 2^32 samples, so that both halves are written.
    const uint64_t time = 0x1'2345'6789ULL;
    const SpeedFields speed{"30000/1001", true, 48000, time};
    std::string bext, ixml;
    WaveLayout layout;
    try {
        layout = read_layout(in, "input");
        bext = stamped_bext(data_of(in, layout, "bext"), time, "input");
        ixml = stamped_ixml(data_of(in, layout, "iXML"), speed, "input");
    } catch (const ltctools::Failure&) {
        return 0;  // refused, as any malformed file may be
    }
    MemorySink out;
    try {
        write_stamped(in, layout, bext, ixml, out, "input");
    } catch (const ltctools::Failure&) {
        return 0;  // a RIFF that would pass 4 GiB cannot come from a fuzz input
    }
    const MemoryBytes again(out.bytes);
    WaveLayout back;
    try {
        back = read_layout(again, "output");
    } catch (const ltctools::Failure& f) {
        std::fprintf(stderr, "%s\n", f.message.c_str());
        fault("the stamped file does not read back");
    }
    const uint32_t riff_size = static_cast<uint32_t>(static_cast<unsigned char>(out.bytes[4])) |
                               static_cast<uint32_t>(static_cast<unsigned char>(out.bytes[5])) << 8 |
                               static_cast<uint32_t>(static_cast<unsigned char>(out.bytes[6])) << 16 |
                               static_cast<uint32_t>(static_cast<unsigned char>(out.bytes[7])) << 24;
    const uint64_t trailing = bytes.size() - layout.riff_end;  // bytes after the chunks, copied as they are
    if (!layout.rf64 && riff_size != out.bytes.size() - 8 - trailing) fault("the RIFF size is not the chunks'");
    std::vector<std::string> ids;
    for (const Chunk& c : back.chunks) ids.push_back(c.id);
    if (ids != expected_ids(layout)) fault("the stamped file's chunks are not the input's");
    if (data_of(again, back, "bext") != bext) fault("bext is not what was written");
    if (bext_time_reference(bext) != time) fault("bext's TimeReference is not the time");
    // Every other chunk byte for byte, matched by position once the added ones are left out.
    std::vector<const Chunk*> kept;
    for (const Chunk& c : back.chunks) {
        const bool added = (c.id == "bext" && layout.find("bext") == nullptr) ||
                           (c.id == "iXML" && layout.find("iXML") == nullptr);
        if (!added) kept.push_back(&c);
    }
    for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
        const Chunk& c = layout.chunks[i];
        if (c.id == "bext" || c.id == "iXML") continue;
        std::string was = chunk_data(in, c), now = chunk_data(again, *kept[i]);
        if (c.id == "ds64") {  // its RIFF size follows the new length
            was.erase(0, 8);
            now.erase(0, 8);
        }
        if (was != now) fault("a chunk the stamp does not write changed");
    }
    std::string restamped;
    try {
        restamped = stamped_ixml(data_of(again, back, "iXML"), speed, "output");
    } catch (const ltctools::Failure&) {
        fault("the stamped iXML does not parse");
    }
    if (restamped != ixml) fault("the stamped iXML changes when stamped again");
    return 0;
}
