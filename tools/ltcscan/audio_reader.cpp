// SPDX-License-Identifier: MIT
#include "audio_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli.h"
#include "media_source.h"
#include "sndfile_source.h"

namespace ltcscan {

using ltctools::fail;

namespace {

// libsndfile takes the files it reads exactly and seeks in without decoding;
// FFmpeg takes everything else: containers, compressed audio, streams.
std::unique_ptr<AudioSource> open_source(const std::string& path, std::optional<int> stream) {
    if (path == "-") return std::make_unique<MediaSource>("pipe:0", path, stream);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) fail(path + ": cannot open: " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail(path + ": cannot open: Is a directory");
    if (S_ISREG(st.st_mode)) {
        if (auto file = SndfileSource::open(path)) {
            if (stream && *stream > 1) {
                fail(path + ": no stream " + std::to_string(*stream) + ": the file has 1 audio stream(s)");
            }
            return file;
        }
    }
    // A name FFmpeg would take for a protocol ("a:b.wav") is still a file.
    return std::make_unique<MediaSource>("file:" + path, path, stream);
}

}  // namespace

AudioReader::AudioReader(const std::string& path, std::optional<int> stream)
    : AudioInput(path, open_source(path, stream)) {}

}  // namespace ltcscan
