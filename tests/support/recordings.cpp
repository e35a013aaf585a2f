// SPDX-License-Identifier: MIT
#include "recordings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ltctest {

namespace fs = std::filesystem;

// Finds the folder of real recordings and turns its files into signals that decoders can be judged
// against. read_wav yields the samples of each channel and read_dump the frames listed for them;
// known_from_recording joins one channel with such a list and can resample both by the same
// factor. A missing folder is not an error and gives an empty result, whereas a file that cannot
// be opened or understood throws std::runtime_error.
std::optional<fs::path> recordings_dir() {
    // Tests run from the build tree; the project's root is compiled in.
    const fs::path dir = fs::path(LTCEXTRACT_SOURCE_DIR) / ".." / "shared" / "recordings";
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return fs::weakly_canonical(dir, ec);
    return std::nullopt;
}

std::vector<std::string> recording_names() {
    std::vector<std::string> names;
    const auto dir = recordings_dir();
    if (!dir) return names;
    for (const auto& entry : fs::directory_iterator(*dir)) {
        if (entry.path().extension() == ".wav") names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting keeps the list the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::uint32_t le32(const unsigned char* p) {
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more
    // shifted by 24 would not fit in a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Walks the RIFF chunks in file order, passing over those it does not know. The format chunk has
// to come before the data, as a data chunk met while channel_count is still 0 is skipped.
Recording read_wav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot open");
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        throw std::runtime_error(path.string() + ": not a RIFF WAVE file");
    }
    Recording rec;
    int channel_count = 0;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + pos;
        const std::size_t size = le32(chunk + 4);
        const std::size_t body = pos + 8;
        // A chunk that claims more bytes than the file holds ends the walk; if no data was read by
        // then, the check at the end throws.
        if (body + size > bytes.size()) break;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (le16(chunk + 8) != 1 || le16(chunk + 22) != 16) {
                throw std::runtime_error(path.string() + ": not 16-bit PCM");
            }
            channel_count = le16(chunk + 10);
            rec.rate = static_cast<int>(le32(chunk + 12));
        } else if (std::memcmp(chunk, "data", 4) == 0 && channel_count > 0) {
            // Each frame holds one 2-byte sample per channel, so 4000 bytes of stereo make 1000
            // frames; leftover bytes of a partial frame are ignored.
            const std::size_t frames = size / (2u * channel_count);
            rec.channels.assign(channel_count, std::vector<float>(frames));
            const unsigned char* p = bytes.data() + body;
            for (std::size_t i = 0; i < frames; ++i) {
                for (int c = 0; c < channel_count; ++c, p += 2) {
                    // The cast to int16_t restores the sign: bytes FF FF become -1, not 65535.
                    // Results run from -1 to just below 1.
                    rec.channels[c][i] = static_cast<std::int16_t>(le16(p)) / 32768.0f;
                }
            }
        }
        // RIFF pads chunks of odd size with one byte that the size leaves out, so a 5-byte body
        // advances by 6.
        pos = body + size + (size & 1);
    }
    if (rec.channels.empty()) throw std::runtime_error(path.string() + ": no audio data");
    return rec;
}

std::vector<DumpFrame> read_dump(const fs::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path.string() + ": cannot open");
    std::vector<DumpFrame> frames;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // "4f434950   00:00:03:01 |      387     2306"
        std::istringstream fields(line);
        std::string user_bits, tc, bar;
        DumpFrame f;
        // The length check guards the fixed columns used below, where index 8 is the separator
        // before the frame number.
        if (!(fields >> user_bits >> tc >> bar >> f.first >> f.last) || tc.size() != 11) {
            throw std::runtime_error(path.string() + ": cannot read line: " + line);
        }
        f.drop_frame = tc[8] == '.';
        f.timecode = Timecode{std::stoi(tc.substr(0, 2)), std::stoi(tc.substr(3, 2)),
                              std::stoi(tc.substr(6, 2)), std::stoi(tc.substr(9, 2))};
        frames.push_back(f);
    }
    return frames;
}

KnownSignal known_from_recording(const std::vector<float>& channel,
                                 const std::vector<DumpFrame>& dump, double factor) {
    KnownSignal k;
    // Stops short of the last input sample so that channel[j + 1] exists: 1001 samples at factor 2
    // give 2000, the last one read at 999.5, between samples 999 and 1000.
    const auto n = static_cast<std::size_t>(static_cast<double>(channel.size() - 1) * factor);
    k.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double at = static_cast<double>(i) / factor;
        const auto j = static_cast<std::size_t>(at);
        const double frac = at - static_cast<double>(j);
        k.samples[i] = static_cast<float>(channel[j] * (1.0 - frac) + channel[j + 1] * frac);
    }
    for (const DumpFrame& f : dump) {
        k.starts.push_back(static_cast<std::size_t>(static_cast<double>(f.first) * factor));
        // The list's last sample is inclusive, while an end here is one past it. Adding 1 before
        // scaling makes a frame end exactly where an adjoining one starts: 387 to 2306 at factor 2
        // becomes 774 to 4614.
        k.ends.push_back(static_cast<std::size_t>(static_cast<double>(f.last + 1) * factor));
        k.times.push_back(f.timecode);
    }
    return k;
}

}  // namespace ltctest
