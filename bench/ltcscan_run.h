// SPDX-License-Identifier: MIT
// ltcscan's default scan of a file (every channel, one-second blocks),
// precise or fast, as ltcscan runs it without the output: what the scan
// benchmarks time and count.
#pragma once

#include <string>
#include <utility>

#include "audio_reader.h"
#include "block_scan.h"
#include "ltcextract.h"
#include "report.h"

// The frames found on the channel that carries timecode.
inline long ltcscan_scan(const std::string& path, bool precise) {
    ltcscan::AudioReader audio(path);
    ltcscan::ScanSettings settings;
    settings.block = static_cast<std::size_t>(audio.rate());
    settings.precise = precise;
    auto scans = ltcscan::scan_blocks(audio, &ConvertBufferToTime, settings);
    const auto report = ltcscan::make_report(path, audio, &ConvertBufferToTime, settings, std::move(scans));
    return report.found() ? static_cast<long>(report.scans[report.carrying[0]].found()) : 0;
}
