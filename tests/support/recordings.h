// SPDX-License-Identifier: MIT
// The real recordings beside the project (../shared/recordings): a minimal
// reader for their 16-bit PCM WAV files and for the frame lists beside them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accuracy.h"
#include "ltc_signal.h"

namespace ltctest {

struct Recording {
    int rate = 0;
    std::vector<std::vector<float>> channels;
};

// One frame of a .ltcdump list: its timecode and its first and last sample.
struct DumpFrame {
    Timecode timecode;
    bool drop_frame = false;
    std::size_t first = 0;
    std::size_t last = 0;
};

// The directory, or nothing when the recordings are not there.
std::optional<std::filesystem::path> recordings_dir();

// The .wav files listed in the directory, sorted by name.
std::vector<std::string> recording_names();

// Reads a PCM WAV file (16-bit); throws std::runtime_error on anything else.
Recording read_wav(const std::filesystem::path& path);

std::vector<DumpFrame> read_dump(const std::filesystem::path& path);

// One channel and its frame list as a signal whose frames are known, its
// sample rate changed by `factor` (linear interpolation; the frame
// positions scale with it), so that answers can be judged against it.
KnownSignal known_from_recording(const std::vector<float>& channel,
                                 const std::vector<DumpFrame>& dump, double factor = 1.0);

}  // namespace ltctest
