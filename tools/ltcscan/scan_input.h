// SPDX-License-Identifier: MIT
// One input scanned as ltcscan's command line asks: its block length, mode,
// channel and frame rate. ltcscan runs it on each file it opens; the
// WebAssembly module on the samples a host hands in.
#pragma once

#include <cstdint>
#include <functional>

#include "audio_source.h"
#include "convert.h"
#include "options.h"
#include "report.h"

namespace ltcscan {

// The blocks of every channel asked for, read through `convert`, and their
// report. `progress` is called after each block with the samples done and
// the samples expected (0 where not known). Fails (ltctools::Failure, naming
// the input) where the block length does not fit the input's rate or the
// channel asked for is not there.
FileReport scan_input(const Options& o, AudioInput& audio, ConvertFn convert,
                      const std::function<void(int64_t, int64_t)>& progress = {});

}  // namespace ltcscan
