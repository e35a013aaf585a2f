// SPDX-License-Identifier: MIT
#include "scan_input.h"

#include <string>
#include <utility>

#include "block_scan.h"
#include "cli.h"

namespace ltcscan {

// Turns the command line's choices into scan settings, scans the blocks with them and passes scans
// and settings on to the report. Settings the options leave out keep their defaults, and the
// progress callback may be empty.
FileReport scan_input(const Options& o, AudioInput& audio, ConvertFn convert,
                      const std::function<void(int64_t, int64_t)>& progress) {
    ScanSettings settings;
    settings.block = block_samples_for(o, audio.rate());
    settings.precise = !o.fast;
    if (o.fps) settings.frame_rate = frame_rate_named(*o.fps);
    if (o.channel) {
        if (*o.channel > audio.channels()) {
            ltctools::fail(audio.path() + ": no channel " + std::to_string(*o.channel) + ": the file has " +
                           std::to_string(audio.channels()) + " channel(s)");
        }
        // The option counts channels from 1 and the scan from 0: channel 2 becomes 1.
        settings.channel = *o.channel - 1;
    }
    const int64_t total = audio.expected_frames();
    auto scans = scan_blocks(audio, convert, settings, [&](int64_t done) {
        if (progress) progress(done, total);
    });
    return make_report(audio.path(), audio, convert, settings, std::move(scans));
}

}  // namespace ltcscan
