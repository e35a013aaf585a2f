// SPDX-License-Identifier: MIT
// Prints the accuracy table of docs/accuracy.md: blocks cut at random places
// out of known LTC, this library beside plain libltc, by sample rate, signal
// and block length. Usage: accuracy_report [BLOCKS_PER_CELL]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "accuracy.h"

namespace {

using namespace ltctest;

std::string percent(long n, long total) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%", total ? 100.0 * n / total : 0.0);
    return buf;
}

std::string row(const Tally& t) {
    const long n = t.total();
    return percent(t.on_target, n) + " | " + percent(t.later_frame, n) + " | " +
           percent(t.not_carried, n) + " | " + percent(t.none, n);
}

void print_table(const char* title, const std::vector<std::pair<std::string, std::pair<Tally, Tally>>>& rows) {
    std::printf("\n### %s\n\n", title);
    std::printf("| | ltcextract: on target | later frame | no such frame | false "
                "| plain libltc: on target | later frame | no such frame | false |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [name, tallies] : rows) {
        std::printf("| %s | %s | %s |\n", name.c_str(), row(tallies.first).c_str(),
                    row(tallies.second).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 40;
    trace_misses(argc > 2 && std::string(argv[2]) == "--trace");
    const Reader ours = [](const float* p, std::size_t n) { return extract(p, n); };
    const Reader plain = [](const float* p, std::size_t n) { return plain_libltc(p, n); };

    std::map<double, std::pair<Tally, Tally>> by_rate;
    std::map<std::string, std::pair<Tally, Tally>> by_kind;
    std::map<double, std::pair<Tally, Tally>> by_length;
    std::map<std::pair<double, double>, std::pair<Tally, Tally>> by_rate_length;
    std::uint32_t seed = 1;
    auto kinds = target_kinds();
    for (SignalKind k : hard_kinds()) kinds.push_back(k);
    for (double rate : sweep_rates()) {
        for (double fps : sweep_fps()) {
            for (SignalKind kind : kinds) {
                for (double length : {2.2, 3.0, 12.0}) {
                    Tally mine, theirs;
                    mine = sweep_cell({rate, fps, kind, length}, blocks, seed++, ours, &plain,
                                      &theirs);
                    const bool target = kind != SignalKind::very_quiet &&
                                        kind != SignalKind::heavy_noise;
                    if (target) {
                        by_rate[rate].first.add(mine);
                        by_rate[rate].second.add(theirs);
                        by_length[length].first.add(mine);
                        by_length[length].second.add(theirs);
                        by_rate_length[{rate, length}].first.add(mine);
                        by_rate_length[{rate, length}].second.add(theirs);
                    }
                    by_kind[kind_name(kind)].first.add(mine);
                    by_kind[kind_name(kind)].second.add(theirs);
                }
            }
        }
    }
    std::vector<std::pair<std::string, std::pair<Tally, Tally>>> rows;
    for (const auto& [rate, t] : by_rate) rows.push_back({std::to_string(static_cast<int>(rate)) + " Hz", t});
    print_table("By sample rate (all signals held to the target)", rows);
    rows.clear();
    for (const auto& [name, t] : by_kind) rows.push_back({name, t});
    print_table("By signal (all rates)", rows);
    rows.clear();
    for (const auto& [len, t] : by_length) {
        char name[32];
        std::snprintf(name, sizeof name, "%.1f frames", len);
        rows.push_back({name, t});
    }
    print_table("By block length", rows);

    std::printf("\n### On target by sample rate and block length\n\n");
    std::printf("| | ltcextract 2.2 frames | 3 frames | 12 frames | plain libltc 2.2 frames | 3 frames | 12 frames |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (double rate : sweep_rates()) {
        std::printf("| %d Hz", static_cast<int>(rate));
        for (int side = 0; side < 2; ++side) {
            for (double length : {2.2, 3.0, 12.0}) {
                const auto& t = by_rate_length[{rate, length}];
                const Tally& x = side == 0 ? t.first : t.second;
                std::printf(" | %s", percent(x.on_target, x.total()).c_str());
            }
        }
        std::printf(" |\n");
    }
    return 0;
}
