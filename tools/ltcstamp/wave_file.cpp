// SPDX-License-Identifier: MIT
#include "wave_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace ltcstamp {

using ltctools::fail;

namespace {

// Parses the chunk list of a RIFF, RF64 or BW64 WAVE file and writes a copy whose bext and iXML
// chunks are the caller's. read_layout walks the headers once and records each chunk's id, offset
// and true size in a WaveLayout, without reading the audio. write_stamped then copies from the
// same input by those offsets, so it needs the layout that was read from that very input. The
// rules checked while reading, such as one data chunk and at most one bext, are what the size
// arithmetic in write_stamped rests on.
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;
constexpr std::size_t kDs64Fixed = 28;  // riff size, data size, sample count, table length
constexpr std::size_t kCopyBuffer = 1 << 20;

uint32_t u32_at(const char* p) {
    // Through unsigned char, so that a byte of 0x80 or more is not sign-extended into the higher
    // bytes. Built byte by byte, the result is little-endian on any host and p needs no alignment.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

uint64_t u64_at(const char* p) { return u32_at(p) | static_cast<uint64_t>(u32_at(p + 4)) << 32; }

void put_u32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

void put_u64(char* p, uint64_t v) {
    put_u32(p, static_cast<uint32_t>(v));
    put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Bytes a chunk takes in the file: its header, its data, the pad byte after
// odd data.
// A chunk's id as a message shows it: bytes that are no printable ASCII as \xNN.
std::string shown(const std::string& id) {
    std::string s;
    for (const char ch : id) {
        // Without the cast a negative char would print as \xFFFFFFE9 where \xE9 is meant.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            s += ch;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

// RIFF chunks start on even offsets, but the size field leaves out the pad byte: 5 bytes of data
// span 8 + 5 + 1 = 14, 4 bytes span 12.
uint64_t span_of(uint64_t size) { return 8 + size + (size & 1); }

// The sizes ds64 gives: the RIFF's and data's where their headers say
// 0xFFFFFFFF, and its table for any other chunk so large.
struct Ds64 {
    uint64_t riff_size = 0;
    uint64_t data_size = 0;
    std::vector<std::pair<std::string, uint64_t>> table;
};

Ds64 read_ds64(const Bytes& in, const Chunk& c, const std::string& name) {
    if (c.size < kDs64Fixed || c.data() + c.size > in.size()) fail(name + ": RF64 file with a ds64 chunk cut short");
    std::string d(static_cast<std::size_t>(c.size), '\0');
    in.read(c.data(), d.size(), d.data());
    Ds64 ds;
    ds.riff_size = u64_at(d.data());
    ds.data_size = u64_at(d.data() + 8);
    const uint32_t entries = u32_at(d.data() + 24);
    // Checked before the loop, since the count comes from the file. A table entry is 12 bytes, a
    // 4-byte id and a 64-bit size: a chunk of 52 bytes has room for (52 - 28) / 12 = 2, at offsets
    // 28 and 40. Dividing the room avoids a product that could wrap.
    if (entries > (c.size - kDs64Fixed) / 12) fail(name + ": RF64 file with a ds64 table cut short");
    for (uint32_t k = 0; k < entries; ++k) {
        const char* e = d.data() + kDs64Fixed + 12 * k;
        ds.table.emplace_back(std::string(e, 4), u64_at(e + 4));
    }
    return ds;
}

// Takes the sample rate from offset 4 and the block alignment from offset 12. Only the 16 bytes
// common to all fmt chunks are read; a longer one is accepted, and its extension reaches the
// output because the chunk is copied whole.
void read_fmt(const Bytes& in, const Chunk& c, WaveLayout& layout, const std::string& name) {
    if (c.size < 16) fail(name + ": fmt chunk of " + std::to_string(c.size) + " bytes, shorter than 16");
    char f[16];
    in.read(c.data(), sizeof f, f);
    layout.sample_rate = u32_at(f + 4);
    layout.block_align = static_cast<uint16_t>(static_cast<unsigned char>(f[12]) | static_cast<unsigned char>(f[13]) << 8);
    if (layout.sample_rate == 0) fail(name + ": fmt chunk with a sample rate of 0");
}

// The checks that keep the tool from writing a file it misread.
void check_chunk_order(const WaveLayout& layout, const std::string& name) {
    bool fmt = false;
    // write_stamped counts one bext and one iXML in the new size but writes one for each it meets,
    // so a duplicate would make the header disagree with the file.
    for (const char* once : {"fmt ", "data", "bext", "iXML", "ds64"}) {
        const auto n = std::count_if(layout.chunks.begin(), layout.chunks.end(),
                                     [&](const Chunk& c) { return c.id == once; });
        if (n > 1) fail(name + ": " + std::to_string(n) + " '" + once + "' chunks; a WAVE file has one");
    }
    if (layout.find("fmt ") == nullptr) fail(name + ": no fmt chunk");
    if (layout.find("data") == nullptr) fail(name + ": no data chunk");
    for (const Chunk& c : layout.chunks) {
        if (c.id == "fmt ") fmt = true;
        if (c.id == "data" && !fmt) fail(name + ": the data chunk comes before the fmt chunk");
    }
}

}  // namespace

void MemoryBytes::read(uint64_t offset, std::size_t count, char* out) const {
    // Two comparisons instead of offset + count, which could wrap round for a huge offset and
    // pass.
    if (offset > bytes_.size() || count > bytes_.size() - offset) fail("read past the end");
    std::memcpy(out, bytes_.data() + offset, count);
}

// The first match, or null. The pointer is into `chunks`, so it holds only while that vector is
// unchanged.
const Chunk* WaveLayout::find(const char* id) const {
    for (const Chunk& c : chunks) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// Names a known format that is not RIFF WAVE from its first 12 bytes; nothing for a shorter or
// unrecognised input. The comparisons are case-sensitive, so "riff" does not catch an ordinary
// "RIFF" file.
std::optional<std::string> other_format(const Bytes& in) {
    char head[12] = {};
    if (in.size() < sizeof head) return std::nullopt;
    in.read(0, sizeof head, head);
    const std::string h(head, sizeof head);
    // In MP4-family files the box type follows a 4-byte box size, hence offset 4.
    const std::string box = h.substr(4, 4);
    if (box == "ftyp" || box == "moov" || box == "mdat" || box == "wide" || box == "free") return "MOV/MP4";
    if (h.compare(0, 4, "fLaC") == 0) return "FLAC";
    if (h.compare(0, 4, "OggS") == 0) return "Ogg";
    // An MP3 without an ID3 tag starts with a frame sync of eleven set bits: 0xFF, then the top
    // three bits of the next byte.
    if (h.compare(0, 3, "ID3") == 0 || (static_cast<unsigned char>(h[0]) == 0xFF && (h[1] & 0xE0) == 0xE0)) return "MP3";
    if (h.compare(0, 4, "\x06\x0E\x2B\x34") == 0) return "MXF";
    if (h.compare(0, 4, "FORM") == 0) return "AIFF";
    if (h.compare(0, 4, "riff") == 0) return "Wave64";
    if (h.compare(0, 4, "caff") == 0) return "CAF";
    if (h.compare(0, 4, "RIFX") == 0) return "big-endian RIFF";
    return std::nullopt;
}

// Walks from chunk to chunk by their sizes, starting after the 12-byte header. Every size is
// settled and checked against the bytes left before the chunk is recorded, so later code can use
// the offsets as they stand.
WaveLayout read_layout(const Bytes& in, const std::string& name) {
    char head[12];
    if (in.size() < sizeof head) fail(name + ": too short for a WAVE file");
    in.read(0, sizeof head, head);
    WaveLayout layout;
    const std::string magic(head, 4);
    if ((magic != "RIFF" && magic != "RF64" && magic != "BW64") || std::string(head + 8, 4) != "WAVE") {
        fail(name + ": not a WAVE file");
    }
    layout.rf64 = magic != "RIFF";
    uint64_t riff_size = u32_at(head + 4);
    std::optional<Ds64> ds64;
    bool to_file_end = layout.rf64;  // until ds64 gives the size
    for (uint64_t at = sizeof head;;) {
        // The chunks run to the RIFF's end; bytes after it are no chunk.
        const uint64_t end = to_file_end ? in.size() : std::min(in.size(), riff_size + 8);
        if (at + 8 > end) {
            layout.riff_end = at;  // a few bytes too few for a chunk are copied as they are
            break;
        }
        char h[8];
        in.read(at, sizeof h, h);
        Chunk c{std::string(h, 4), at, u32_at(h + 4)};
        if (layout.rf64 && layout.chunks.empty()) {
            if (c.id != "ds64") fail(name + ": RF64 file without a ds64 chunk first");
            ds64 = read_ds64(in, c, name);
            // ds64's size counts only where the header holds 0xFFFFFFFF; a real size in the header
            // wins. write_stamped makes the same distinction when it writes the size back.
            if (u32_at(head + 4) == kSizeInDs64) riff_size = ds64->riff_size;
            to_file_end = false;
        } else if (ds64 && c.size == kSizeInDs64) {
            if (c.id == "data") {
                c.size = ds64->data_size;
            } else {
                const auto e = std::find_if(ds64->table.begin(), ds64->table.end(),
                                            [&](const auto& t) { return t.first == c.id; });
                if (e == ds64->table.end()) fail(name + ": chunk '" + shown(c.id) + "' whose size ds64 does not give");
                c.size = e->second;
            }
        }
        // Some writers leave the RIFF size short of their chunks: a chunk
        // that the file holds is read on, and the size is written right.
        if (c.size > end - at - 8 && end < in.size() && c.size <= in.size() - at - 8) {
            // For example, a header size of 36 ends the RIFF at 44. With a 1000-byte data chunk at
            // 36 in a file of 1044 bytes, the chunk fits the file but not the RIFF, and the note
            // says 1000 bytes.
            layout.notes.push_back("the RIFF header's size ends " + std::to_string(at + 8 + c.size - end) +
                                   " byte(s) inside chunk '" + shown(c.id) +
                                   "'; the chunks are read to the file's end and the size is written right");
            // `at` has not moved, so the same chunk is read again with the file's end as the
            // limit. That limit equals in.size(), so this branch cannot be taken twice.
            to_file_end = true;
            riff_size = in.size() - 8;
            continue;
        }
        // The last chunk's pad byte is often left off; any other byte past the end is missing.
        if (c.size > end - at - 8) {
            fail(name + ": chunk '" + shown(c.id) + "' of " + std::to_string(c.size) + " bytes runs past the end of the " +
                 (end < in.size() ? "RIFF" : "file") + " (" + std::to_string(end - at - 8) + " bytes left)");
        }
        if (c.id == "fmt ") read_fmt(in, c, layout, name);
        layout.chunks.push_back(c);
        // Held to `end` for a last chunk without its pad byte: 5 bytes of data at 36 span up to
        // 50, but the file may stop at 49.
        at = std::min(at + span_of(c.size), end);
    }
    // Catches a file cut off between chunks, where each chunk read so far was whole.
    if (riff_size + 8 > in.size()) {
        fail(name + ": the RIFF header gives " + std::to_string(riff_size + 8) + " bytes; the file has " +
             std::to_string(in.size()));
    }
    check_chunk_order(layout, name);
    return layout;
}

std::string chunk_data(const Bytes& in, const Chunk& c) {
    std::string d(static_cast<std::size_t>(c.size), '\0');
    in.read(c.data(), d.size(), d.data());
    return d;
}

namespace {

void copy_bytes(const Bytes& in, uint64_t from, uint64_t count, Sink& out) {
    // At most 1 MiB at a time, so the audio is never held in memory whole.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<uint64_t>(count, kCopyBuffer)));
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(count, buffer.size()));
        in.read(from, n, buffer.data());
        out.write(buffer.data(), n);
        from += n;
        count -= n;
    }
}

void write_header(Sink& out, const char* id, uint32_t size) {
    char h[8];
    std::memcpy(h, id, 4);
    put_u32(h + 4, size);
    out.write(h, sizeof h);
}

// A chunk of the tool's own: header, data, pad byte.
void write_chunk(Sink& out, const char* id, const std::string& data) {
    // The cast loses nothing: write_stamped limits bext and iXML beforehand, and a ds64 chunk's
    // size came from a 32-bit field.
    write_header(out, id, static_cast<uint32_t>(data.size()));
    out.write(data.data(), data.size());
    if (data.size() & 1) out.write("", 1);
}

// A chunk of the input, header and data as they are (the pad byte written
// where the file's last chunk lacked it).
void copy_chunk(const Bytes& in, const Chunk& c, uint64_t riff_end, Sink& out) {
    // Less than the span only where the pad byte is missing: a chunk at 36 with 5 bytes of data
    // and riff_end at 49 has 13 of its 14 bytes there.
    const uint64_t there = std::min(span_of(c.size), riff_end - c.at);
    copy_bytes(in, c.at, there, out);
    if (there < span_of(c.size)) out.write("", 1);
}

}  // namespace

void write_stamped(const Bytes& in, const WaveLayout& layout, const std::string& bext, const std::string& ixml,
                   Sink& out, const std::string& name) {
    // The largest size let through is 0xFFFFFFFE, because 0xFFFFFFFF in a chunk header means that
    // ds64 holds the size.
    if (bext.size() > UINT32_MAX - 1 || ixml.size() > UINT32_MAX - 1) fail(name + ": metadata too large");
    // The RIFF size is worked out in full before anything is written, as the header goes out
    // first. It leaves out the 8 bytes of id and size, and also the bytes from riff_end on.
    uint64_t body = 4;  // "WAVE"
    for (const Chunk& c : layout.chunks) {
        if (c.id == "bext" || c.id == "iXML") continue;
        body += span_of(c.size);
    }
    // Both are counted whether they replace a chunk or are new, since either way each is written
    // once.
    body += span_of(bext.size()) + span_of(ixml.size());
    if (!layout.rf64 && body > UINT32_MAX) {
        fail(name + ": the stamped file would pass 4 GiB, more than a RIFF file holds");
    }
    // RIFF, RF64 or BW64 as the file has it; an RF64 header keeps its
    // 0xFFFFFFFF, and ds64 takes the size.
    char head[12];
    in.read(0, sizeof head, head);
    if (!layout.rf64 || (u32_at(head + 4) != kSizeInDs64 && body <= UINT32_MAX)) {
        put_u32(head + 4, static_cast<uint32_t>(body));
    } else {
        put_u32(head + 4, kSizeInDs64);
    }
    out.write(head, sizeof head);

    const bool has_bext = layout.find("bext") != nullptr, has_ixml = layout.find("iXML") != nullptr;
    for (const Chunk& c : layout.chunks) {
        if (c.id == "ds64") {
            std::string d = chunk_data(in, c);
            // Only the RIFF size at the front changes; the data size stays true because the data
            // chunk is copied unaltered.
            put_u64(d.data(), body);
            write_chunk(out, "ds64", d);
        } else if (c.id == "bext") {
            write_chunk(out, "bext", bext);
        } else if (c.id == "iXML") {
            write_chunk(out, "iXML", ixml);
        } else {
            if (c.id == "data") {
                // New metadata goes just ahead of the audio, where a reader finds it without
                // skipping the data. An existing chunk is replaced where it stands, even after the
                // data.
                if (!has_bext) write_chunk(out, "bext", bext);
                if (!has_ixml) write_chunk(out, "iXML", ixml);
            }
            copy_chunk(in, c, layout.riff_end, out);
        }
    }
    // Whatever followed the last chunk is kept byte for byte, outside the RIFF size.
    if (layout.riff_end < in.size()) copy_bytes(in, layout.riff_end, in.size() - layout.riff_end, out);
}

}  // namespace ltcstamp
