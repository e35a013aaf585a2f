// SPDX-License-Identifier: MIT
// Writes blocks of the accuracy sweep, with this build's answer for each, to
// a file that another build of the library (the WebAssembly modules) reads
// block for block: it must give the same answer for every block. The cells
// are the report's (every rate, frame rate and signal at 2.2, 3 and 12
// frames; each damage, the codecs among them; the clicks; the block shapes),
// every STRIDE-th of them, BLOCKS blocks a cell, seeded as the sweep seeds
// them.
// Usage: sweep_blocks OUT [BLOCKS] [STRIDE]
//
// OUT ("-": stdout, which a reader takes as it comes: the whole sweep is
// some 800 MB) holds, little-endian: "LTCXSWP1", then for each block its
// length in samples (uint32), 1 where the library answered and 0 where not
// (int32), the answer's hours, minutes, seconds and frames (int32 each, 0
// where none), the length of the block's name (uint32) and the name
// (UTF-8), then the samples (float32); at the end 0xFFFFFFFF and the number
// of blocks (uint32), so that a reader tells a whole file from a cut one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accuracy.h"

namespace {

using namespace ltctest;

struct Cell {
    SweepCell cell;
    std::uint32_t seed;
};

// The report's cells, in its order, each with the seed the report gives it.
std::vector<Cell> report_cells() {
    std::vector<Cell> cells;
    const auto add = [&](std::uint32_t first_seed, const std::vector<SweepCell>& table) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            cells.push_back({table[i], first_seed + static_cast<std::uint32_t>(i)});
        }
    };
    std::vector<SignalKind> kinds = target_kinds();
    for (SignalKind k : hard_kinds()) kinds.push_back(k);
    std::vector<SweepCell> table;
    for (double rate : sweep_rates()) {
        for (double fps : sweep_fps()) {
            for (SignalKind kind : kinds) {
                for (double length : {2.2, 3.0, 12.0}) table.push_back({rate, fps, kind, length});
            }
        }
    }
    add(1, table);
    table.clear();
    for (Damage d : all_damages()) {
        if (damage_unavailable(d)) continue;
        for (double rate : damage_rates(d)) {
            for (double fps : sweep_fps()) {
                for (double length : {2.1, 3.0, 10.0}) table.push_back({rate, fps, SignalKind::clean, length, d});
            }
        }
    }
    add(100000, table);
    table.clear();
    for (Damage d : click_damages()) {
        for (double rate : damage_rates(d)) {
            for (double fps : sweep_fps()) {
                for (double length : {2.1, 3.0, 10.0}) table.push_back({rate, fps, SignalKind::clean, length, d});
            }
        }
    }
    add(150000, table);
    table.clear();
    struct Shape {
        double frames;
        Placement placement;
        bool whole_frames;
        int extra;
    };
    const Shape shapes[] = {{1, Placement::on_grid, true, 1},     {2, Placement::on_grid, true, 1},
                            {2, Placement::on_grid, true, 0},     {2, Placement::anywhere, true, 0},
                            {2.0, Placement::anywhere, false, 0}, {2.1, Placement::anywhere, false, 0},
                            {3.0, Placement::anywhere, false, 0}, {10.0, Placement::anywhere, false, 0}};
    for (const Shape& s : shapes) {
        for (double rate : sweep_rates()) {
            if (rate < 11025) continue;
            for (double fps : sweep_fps()) {
                for (SignalKind kind : target_kinds()) {
                    table.push_back({rate, fps, kind, s.frames, Damage::none, s.placement, s.whole_frames, s.extra});
                }
            }
        }
    }
    add(200000, table);
    return cells;
}

std::string cell_name(const SweepCell& c) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s%s%s, %.0f Hz, %.3f fps, %.1f frames%s%s", kind_name(c.kind),
                  c.damage == Damage::none ? "" : ", ", c.damage == Damage::none ? "" : damage_name(c.damage),
                  c.rate, c.fps, c.block_frames, c.whole_frames ? " (whole)" : "",
                  c.placement == Placement::on_grid ? " on the grid" : "");
    return buf;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void put_u32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put_i32(std::FILE* f, std::int32_t v) { put_u32(f, static_cast<std::uint32_t>(v)); }

void write_block(std::FILE* f, const std::string& name, const float* samples, std::size_t count,
                 const std::optional<Timecode>& answer) {
    put_u32(f, static_cast<std::uint32_t>(count));
    put_i32(f, answer ? 1 : 0);
    const Timecode tc = answer.value_or(Timecode{});
    for (int v : {tc.hours, tc.minutes, tc.seconds, tc.frames}) put_i32(f, v);
    put_u32(f, static_cast<std::uint32_t>(name.size()));
    std::fwrite(name.data(), 1, name.size(), f);
    // x86-64 and wasm floats are IEEE-754 little-endian: the bytes as they lie.
    std::fwrite(samples, sizeof(float), count, f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: sweep_blocks OUT [BLOCKS] [STRIDE]\n");
        return 2;
    }
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 2;
    const int stride = argc > 3 ? std::atoi(argv[3]) : 1;
    if (blocks < 1 || stride < 1) {
        std::fprintf(stderr, "sweep_blocks: BLOCKS and STRIDE must be whole numbers from 1\n");
        return 2;
    }
    const bool to_stdout = std::string(argv[1]) == "-";
    File file(to_stdout ? nullptr : std::fopen(argv[1], "wb"));
    std::FILE* out = to_stdout ? stdout : file.get();
    if (out == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fwrite("LTCXSWP1", 1, 8, out);
    std::uint32_t written = 0;
    const std::vector<Cell> cells = report_cells();
    for (std::size_t i = 0; i < cells.size(); i += static_cast<std::size_t>(stride)) {
        const std::string name = cell_name(cells[i].cell);
        sweep_cell(cells[i].cell, blocks, cells[i].seed, [&](const float* p, std::size_t n) {
            const auto answer = extract(p, n);
            write_block(out, name, p, n, answer);
            ++written;
            return answer;
        });
    }
    put_u32(out, 0xFFFFFFFFu);
    put_u32(out, written);
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(stderr, "sweep_blocks: %u blocks of %zu cells\n", written,
                 (cells.size() + static_cast<std::size_t>(stride) - 1) / static_cast<std::size_t>(stride));
    return 0;
}
