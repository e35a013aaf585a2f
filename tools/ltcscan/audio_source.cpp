// SPDX-License-Identifier: MIT
#include "audio_source.h"

namespace ltcscan {

// Takes sole ownership of the source, which must not be null: rate(), read() and the other
// forwarding calls dereference it unchecked.
AudioInput::AudioInput(std::string path, std::unique_ptr<AudioSource> source)
    : path_(std::move(path)), source_(std::move(source)) {}

AudioInput::~AudioInput() = default;

}  // namespace ltcscan
