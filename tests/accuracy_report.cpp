// SPDX-License-Identifier: MIT
// Prints the accuracy tables of docs/accuracy.md: blocks cut at random places
// out of known LTC, this library beside plain libltc, by sample rate, signal,
// damage and block length. Cells run in parallel, each seeded on its own, so
// the tables do not depend on the number of threads.
// Usage: accuracy_report [BLOCKS_PER_CELL] [--trace]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "accuracy.h"
#include "libltc_recording.h"

namespace {

using namespace ltctest;

// Gives `n` as a share of `total` with one decimal, so 1 of 3 prints as "33.3 %". A tally with
// nothing in it gives "0.0 %" instead of a division by zero; the 100.0 keeps the sum out of
// whole-number division.
std::string percent(long n, long total) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%", total ? 100.0 * n / total : 0.0);
    return buf;
}

// The four shares of one decoder, in the order of print_table's headings: on target, later frame,
// no such frame, false. All are taken of the same total. The bars at either end are left to the
// caller.
std::string row(const Tally& t) {
    const long n = t.total();
    return percent(t.on_target, n) + " | " + percent(t.later_frame, n) + " | " +
           percent(t.not_carried, n) + " | " + percent(t.none, n);
}

using Rows = std::vector<std::pair<std::string, std::optional<Comparison>>>;

// Prints a Markdown table of nine columns: the name, then row()'s four for the library and the
// same four for plain libltc. A change to row() has to be made in the headings and the separator
// line too. `note` goes between title and table.
void print_table(const std::string& title, const Rows& rows, const char* note = nullptr) {
    std::printf("\n### %s\n\n", title.c_str());
    if (note != nullptr) std::printf("%s\n\n", note);
    std::printf("| | ltcextract: on target | later frame | no such frame | false "
                "| plain libltc: on target | later frame | no such frame | false |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [name, c] : rows) {
        // A row whose Comparison is empty is left out altogether, not printed as zeros.
        if (c) {
            std::printf("| %s | %s | %s |\n", name.c_str(), row(c->library).c_str(),
                        row(c->plain).c_str());
        }
    }
}

// libltc's own test recording, cut from every third sample into blocks of
// two frame lengths, 2.1, 3 and 10 frames; nothing where the build has not
// found it.
void print_recording_table() {
    std::string error;
    const auto rec = read_libltc_recording(LTCEXTRACT_LIBLTC_TESTS_DIR, error);
    if (!rec) {
        // The reason goes to stderr, so the tables on stdout can be redirected into a document
        // without it.
        std::fprintf(stderr, "accuracy_report: %s\n", error.c_str());
        return;
    }
    const double frame = static_cast<double>(rec->frame_length());
    const struct {
        const char* name;
        double frames;
    } lengths[] = {{"2 frame lengths", 2.0}, {"2.1 frames", 2.1}, {"3 frames", 3.0}, {"10 frames", 10.0}};
    Rows rows;
    for (const auto& l : lengths) {
        // Cut down to whole samples: at a frame length of 885, 2.1 frames come to 1858.5 and the
        // block is 1858 samples.
        const auto length = static_cast<std::size_t>(l.frames * frame);
        Comparison c;
        // The condition keeps the whole block inside the recording, so the last one may end
        // exactly at its last sample. Blocks overlap heavily, since each starts three samples
        // after the one before.
        for (std::size_t first = 0; first + length <= rec->samples.size(); first += 3) {
            const float* block = rec->samples.data() + first;
            // Both decoders get the same samples and are judged against the same position, so the
            // two halves of a row differ only by the decoder.
            c.library.add(rec->judge(first, length, extract(block, length)));
            c.plain.add(rec->judge(first, length, plain_libltc(block, length)));
        }
        rows.push_back({l.name, c});
    }
    // The figures in this note are fixed text, not worked out from `rec`; they have to be kept in
    // step with the recording and with the step of three above.
    print_table("libltc's test recording", rows,
                "Its tests/timecode.raw: 8-bit, 22,050 Hz, 25 fps, distorted, ringing and sagging "
                "to the centre after every edge, against the frame list beside it, in blocks from "
                "every third sample. Its frames are 882 to 888 samples long; a block of two "
                "frame lengths is 1,770 samples, and all but two hold a whole frame.");
}

// For labels only: the fraction of a rate is dropped. The maps in main() are keyed by the double
// itself.
std::string rate_name(double rate) { return std::to_string(static_cast<int>(rate)) + " Hz"; }

std::string frames_name(double frames) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f frames", frames);
    return buf;
}

std::vector<double> rates_from_11k() {
    std::vector<double> rates;
    for (double r : sweep_rates()) {
        if (r >= 11025) rates.push_back(r);
    }
    return rates;
}

// The block shapes of the block-length table.
struct Shape {
    std::string name;
    double frames;
    Placement placement;
    // True where the length is that of the signal's own frames, with `extra` samples added; false
    // where `frames` is just a length, such as 2.1.
    bool whole_frames;
    int extra;
};

// The order matters: main() puts these shapes first, tells them by their index, and prints them
// under fixed headings in this same order.
std::vector<Shape> grid_shapes() {
    return {{"1 frame + 1 sample, on the grid", 1, Placement::on_grid, true, 1},
            {"2 frames + 1 sample, on the grid", 2, Placement::on_grid, true, 1},
            {"2 frames exactly, on the grid", 2, Placement::on_grid, true, 0}};
}

// The first two both say 2 frames but differ in `whole_frames`: one is as long as the very frames
// it covers, the other a plain length of 2.0.
std::vector<Shape> anywhere_shapes() {
    return {{"2 frames' own length, anywhere", 2, Placement::anywhere, true, 0},
            {"2.0 frames, anywhere", 2.0, Placement::anywhere, false, 0},
            {"2.1 frames, anywhere", 2.1, Placement::anywhere, false, 0},
            {"3 frames, anywhere", 3.0, Placement::anywhere, false, 0},
            {"10 frames, anywhere", 10.0, Placement::anywhere, false, 0}};
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 40;
    // Looked for only as the second argument, so a block count has to come before it.
    trace_misses(argc > 2 && std::string(argv[2]) == "--trace");
    std::vector<SignalKind> kinds = target_kinds();
    for (SignalKind k : hard_kinds()) kinds.push_back(k);
    // Tells the signals held to the target from the hard ones, which are swept along with them but
    // counted only in the table by signal.
    const auto held = [](SignalKind k) {
        const auto t = target_kinds();
        return std::find(t.begin(), t.end(), k) != t.end();
    };
    // The table by rate and block length further down has its headings written out for these three
    // values in this order, so they change together.
    const std::vector<double> lengths{2.2, 3.0, 12.0};

    // Every signal at every rate, 2.2, 3 and 12 frames, half the blocks on a
    // frame boundary.
    std::vector<SweepCell> cells;
    for (double rate : sweep_rates()) {
        for (double fps : sweep_fps()) {
            for (SignalKind kind : kinds) {
                for (double length : lengths) cells.push_back({rate, fps, kind, length});
            }
        }
    }
    // results[i] belongs to cells[i], which is what lets the loops below sort results by a cell's
    // properties. The last argument is the seed; each of the four sweeps starts from one of its
    // own.
    std::vector<Comparison> results = compare_cells(cells, blocks, 1);
    std::map<double, Comparison> by_rate, by_length;
    std::map<std::string, Comparison> by_kind;
    std::map<std::pair<double, double>, Comparison> by_rate_length;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const SweepCell& c = cells[i];
        by_kind[kind_name(c.kind)].add(results[i]);
        // Placed after the count by signal and before the others, so hard signals appear there but
        // do not pull down the figures by rate and length.
        if (!held(c.kind)) continue;
        by_rate[c.rate].add(results[i]);
        by_length[c.block_frames].add(results[i]);
        by_rate_length[{c.rate, c.block_frames}].add(results[i]);
    }
    Rows rows;
    // The map hands its keys out sorted, so rows come in rising rate; the table by signal comes
    // out in alphabetical order for the same reason.
    for (const auto& [rate, t] : by_rate) rows.push_back({rate_name(rate), t});
    print_table("By sample rate (all signals held to the target)", rows);
    rows.clear();
    for (const auto& [name, t] : by_kind) rows.push_back({name, t});
    print_table("By signal (all rates)", rows);
    rows.clear();
    for (const auto& [len, t] : by_length) rows.push_back({frames_name(len), t});
    print_table("By block length", rows);

    std::printf("\n### On target by sample rate and block length\n\n");
    std::printf("| | ltcextract 2.2 frames | 3 frames | 12 frames | plain libltc 2.2 frames | 3 frames | 12 frames |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (double rate : sweep_rates()) {
        std::printf("| %s", rate_name(rate).c_str());
        // The library's three cells come first and then plain libltc's, as in the headings.
        for (int side = 0; side < 2; ++side) {
            for (double length : lengths) {
                // The lookup needs exactly equal doubles, which holds because `rate` and `length`
                // come from the same lists the cells were made from.
                const Comparison& t = by_rate_length[{rate, length}];
                const Tally& x = side == 0 ? t.library : t.plain;
                std::printf(" | %s", percent(x.on_target, x.total()).c_str());
            }
        }
        std::printf(" |\n");
    }

    // Damage: clean LTC at 44.1 to 96 kHz, each damage on its own.
    cells.clear();
    std::vector<std::string> skipped;
    for (Damage d : all_damages()) {
        // A damage that cannot be made on this machine gets no cells; its name and the reason are
        // kept for the note under the title.
        if (auto why = damage_unavailable(d)) {
            skipped.push_back(std::string(damage_name(d)) + " (" + *why + ")");
            continue;
        }
        for (double rate : damage_rates(d)) {
            for (double fps : sweep_fps()) {
                for (double length : {2.1, 3.0, 10.0}) {
                    cells.push_back({rate, fps, SignalKind::clean, length, d});
                }
            }
        }
    }
    results = compare_cells(cells, blocks, 100000);
    std::map<Damage, Comparison> by_damage;
    for (std::size_t i = 0; i < cells.size(); ++i) by_damage[cells[i].damage].add(results[i]);
    rows.clear();
    for (Damage d : all_damages()) {
        // find() and not [], which would add an empty entry and so a row of 0.0 % for a damage
        // that was skipped. Walking all_damages() keeps its order for the rows.
        auto it = by_damage.find(d);
        if (it != by_damage.end()) rows.push_back({damage_name(d), it->second});
    }
    std::string note;
    if (!skipped.empty()) {
        note = "Not run here, their programs missing:";
        for (std::size_t i = 0; i < skipped.size(); ++i) note += (i ? ", " : " ") + skipped[i];
        note += ".";
    }
    // With nothing skipped the note is null, so print_table leaves out its paragraph.
    print_table("Damage at 44.1–96 kHz", rows, note.empty() ? nullptr : note.c_str());

    // Clicks at 16 to 192 kHz: below 44.1 kHz a click of three samples is
    // longer than a third of a half cell, and nothing is taken away.
    cells.clear();
    for (Damage d : click_damages()) {
        for (double rate : damage_rates(d)) {
            for (double fps : sweep_fps()) {
                for (double length : {2.1, 3.0, 10.0}) {
                    cells.push_back({rate, fps, SignalKind::clean, length, d});
                }
            }
        }
    }
    results = compare_cells(cells, blocks, 150000);
    std::map<std::pair<Damage, bool>, Comparison> by_click;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The bool splits each damage's results at 44.1 kHz: a cell at 32000 Hz counts under
        // false, one at 44100 Hz under true.
        by_click[{cells[i].damage, cells[i].rate >= 44100}].add(results[i]);
    }
    rows.clear();
    // Low rates first, so all damages at 16 to 32 kHz stand together above those from 44.1 kHz.
    for (bool high : {false, true}) {
        for (Damage d : click_damages()) {
            rows.push_back({std::string(damage_name(d)) + (high ? ", 44.1–192 kHz" : ", 16–32 kHz"),
                            by_click[{d, high}]});
        }
    }
    print_table("Clicks at 16–192 kHz", rows,
                "Clean LTC at -6 dBFS, blocks of 2.1, 3 and 10 frames (half on a frame "
                "boundary); each click thrown to 0.5 to 1.0 of full scale, of either sign, "
                "one in eight of them NaN, +inf or -inf. A click shorter than a third of a half "
                "cell is read through: at 16 to 32 kHz a three-sample one is longer, and "
                "nothing is taken out.");

    // Block shapes at 11 to 192 kHz, every signal held to the target.
    std::vector<Shape> shapes = grid_shapes();
    for (const Shape& s : anywhere_shapes()) shapes.push_back(s);
    cells.clear();
    // The index in `shapes` of each cell's shape, as a cell does not carry it. It must grow in
    // step with `cells`, one entry for each.
    std::vector<std::size_t> shape_of;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        for (double rate : rates_from_11k()) {
            for (double fps : sweep_fps()) {
                for (SignalKind kind : target_kinds()) {
                    cells.push_back({rate, fps, kind, shapes[s].frames, Damage::none,
                                     shapes[s].placement, shapes[s].whole_frames, shapes[s].extra});
                    shape_of.push_back(s);
                }
            }
        }
    }
    results = compare_cells(cells, blocks, 200000);
    std::vector<Comparison> by_shape(shapes.size());
    std::map<std::pair<double, std::size_t>, Comparison> grid_by_rate;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        by_shape[shape_of[i]].add(results[i]);
        // Holds for the grid shapes alone, since they were put in `shapes` before the others:
        // indices 0 to 2 of the eight.
        if (shape_of[i] < grid_shapes().size()) {
            grid_by_rate[{cells[i].rate, shape_of[i]}].add(results[i]);
        }
    }

    std::printf("\n### Blocks on the frame grid at 11–192 kHz\n\n");
    std::printf("On target; every signal held to the target.\n\n");
    std::printf("| | ltcextract 1 frame + 1 | 2 frames + 1 | 2 frames | plain libltc 1 frame + 1 | 2 frames + 1 | 2 frames |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (double rate : rates_from_11k()) {
        std::printf("| %s", rate_name(rate).c_str());
        for (int side = 0; side < 2; ++side) {
            for (std::size_t s = 0; s < grid_shapes().size(); ++s) {
                const Comparison& t = grid_by_rate[{rate, s}];
                const Tally& x = side == 0 ? t.library : t.plain;
                std::printf(" | %s", percent(x.on_target, x.total()).c_str());
            }
        }
        std::printf(" |\n");
    }

    rows.clear();
    for (std::size_t s = 0; s < shapes.size(); ++s) rows.push_back({shapes[s].name, by_shape[s]});
    print_table("Block lengths", rows,
                "11 to 192 kHz, every signal held to the target. A block \"on the grid\" "
                "starts on a frame boundary; \"2 frames' own length\" is exactly as long as "
                "the two frames from the one it starts in.");
    // Comes last and may print nothing but a message on stderr; the report still ends with 0 when
    // the recording cannot be read.
    print_recording_table();
    return 0;
}
