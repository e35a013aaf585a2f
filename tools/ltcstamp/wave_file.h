// SPDX-License-Identifier: MIT
// The chunks of a WAVE file (RIFF, or RF64 for files past 4 GiB) as they lie
// in it, and the file written again with new `bext` and `iXML` chunks: every
// other chunk, the audio data too, copied byte for byte, in the same order.
// Reading works on any Bytes, so that the fuzzer and the tests give memory
// and the tool gives a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ltcstamp {

// Random access to the input's bytes.
class Bytes {
public:
    virtual ~Bytes() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `count` bytes at `offset` into `out`; fails
    // (ltctools::Failure, naming the file) where it cannot.
    virtual void read(uint64_t offset, std::size_t count, char* out) const = 0;
};

class MemoryBytes final : public Bytes {
public:
    explicit MemoryBytes(const std::string& bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    void read(uint64_t offset, std::size_t count, char* out) const override;

private:
    const std::string& bytes_;
};

// Where the output goes, in order.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const char* data, std::size_t count) = 0;
    // Moves the place the next write goes to: a muxer goes back to fill in
    // the sizes it learns at the end. False where the sink cannot.
    virtual bool seek(uint64_t offset) {
        (void)offset;
        return false;
    }
};

class MemorySink final : public Sink {
public:
    void write(const char* data, std::size_t count) override { bytes.append(data, count); }
    std::string bytes;
};

struct Chunk {
    std::string id;      // four characters, as in the file
    uint64_t at = 0;     // the offset of its id
    uint64_t size = 0;   // its data's size (for RF64, from ds64 where the header says 0xFFFFFFFF)
    uint64_t data() const { return at + 8; }
};

struct WaveLayout {
    bool rf64 = false;
    std::vector<Chunk> chunks;  // in file order; RF64's ds64 first
    // Bytes after the RIFF's end that belong to no chunk, copied as they are.
    uint64_t riff_end = 0;
    uint32_t sample_rate = 0;  // from `fmt `
    uint16_t block_align = 0;  // bytes a sample frame, from `fmt `
    std::vector<std::string> notes;  // what was read past, for the user

    const Chunk* find(const char* id) const;
};

// The first bytes of a file that is no WAVE, named for the user ("MP4",
// "FLAC", ...), or nothing where they look like no format it knows.
std::optional<std::string> other_format(const Bytes& in);

// Reads the chunk list. A RIFF size that ends inside a chunk the file holds
// is taken as the writer's mistake (a note says so). Fails (ltctools::Failure, "NAME: what is wrong") on a
// file that is no RIFF/RF64 WAVE, a chunk that runs past the file's end, a
// missing or repeated `fmt `, `data`, `bext` or `iXML`, `data` before
// `fmt `, or an RF64 file whose ds64 is cut short.
WaveLayout read_layout(const Bytes& in, const std::string& name);

// A chunk's data.
std::string chunk_data(const Bytes& in, const Chunk& c);

// Writes the file again with `bext` and `iXML` holding the bytes given: each
// in place of the file's own, or, where it has none, added before `data`.
// Fails where a RIFF file would pass 4 GiB.
void write_stamped(const Bytes& in, const WaveLayout& layout, const std::string& bext, const std::string& ixml,
                   Sink& out, const std::string& name);

}  // namespace ltcstamp
