// SPDX-License-Identifier: MIT
#include "libltc_recording.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ltctest {

namespace {

// "2000-00-00 +0000 00:05:27:17 |      626     1511"
bool read_list(const std::filesystem::path& path, std::vector<ListedFrame>& frames, std::string& error) {
    // A list that cannot be opened gives no lines, so this returns true with no frames and the
    // caller's empty check reports it.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string date, zone, tc, bar;
        ListedFrame f;
        // The length test keeps every substr below in range; a blank line fails the extraction and
        // ends the read.
        if (!(fields >> date >> zone >> tc >> bar >> f.first >> f.last) || tc.size() != 11) {
            error = path.string() + ": cannot read line: " + line;
            return false;
        }
        f.time = Timecode{std::stoi(tc.substr(0, 2)), std::stoi(tc.substr(3, 2)),
                          std::stoi(tc.substr(6, 2)), std::stoi(tc.substr(9, 2))};
        frames.push_back(f);
    }
    return true;
}

}  // namespace

std::optional<LibltcRecording> read_libltc_recording(const std::string& dir, std::string& error) {
    const std::filesystem::path raw = std::filesystem::path(dir) / "timecode.raw";
    const std::filesystem::path list = std::filesystem::path(dir) / "timecode.txt";
    // With an error code, exists() reports a filesystem error as false instead of throwing.
    std::error_code ec;
    if (dir.empty() || !std::filesystem::exists(raw, ec) || !std::filesystem::exists(list, ec)) {
        error = "libltc's tests/timecode.raw is not here (" + dir +
                "): configure with LTCEXTRACT_LIBLTC_SOURCE_DIR set to a libltc source tree, or "
                "with LTCEXTRACT_FETCH_LIBLTC_RECORDING=ON";
        return std::nullopt;
    }
    LibltcRecording rec;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Unsigned bytes centre on 128: 0 becomes -1, 128 becomes 0 and 255 about 0.992.
    for (unsigned char b : bytes) rec.samples.push_back((b - 128) / 128.0f);
    if (!read_list(list, rec.frames, error)) return std::nullopt;
    // frame_length() and on_target() call front() and back(), so an empty list must not get past
    // here.
    if (rec.frames.empty()) {
        error = list.string() + ": no frames listed";
        return std::nullopt;
    }
    return rec;
}

std::size_t LibltcRecording::frame_length() const {
    // `last` is inclusive, hence the + 1: frames 0..881 and 882..1764 average 882.5, rounded up to
    // 883.
    const double length = static_cast<double>(frames.back().last + 1 - frames.front().first) /
                          static_cast<double>(frames.size());
    return static_cast<std::size_t>(std::ceil(length));
}

std::vector<Timecode> LibltcRecording::on_target(std::size_t first, std::size_t length) const {
    std::vector<Timecode> times;
    // The first test also keeps the unsigned subtraction from wrapping. With a first frame at 626
    // timed 00:05:27:17, a block from sample 0 gets 00:05:27:16.
    if (first < frames.front().first && frames.front().first - first < frame_length()) {
        times.push_back(advance(frames.front().time, -1, 25));
    }
    for (const ListedFrame& x : frames) {
        if (x.first <= first && first <= x.last) times.push_back(x.time);
    }
    // A block that starts exactly on a frame may list its time twice, which judge()'s search does
    // not mind.
    if (const ListedFrame* whole = first_whole_frame(first, length)) times.push_back(whole->time);
    return times;
}

const ListedFrame* LibltcRecording::first_whole_frame(std::size_t first, std::size_t length) const {
    const auto x = std::find_if(frames.begin(), frames.end(), [&](const ListedFrame& f) {
        // The block's end is exclusive: from 600, a length of 912 holds a frame 626..1511, but 911
        // does not.
        return f.first >= first && f.last < first + length;
    });
    // Points into `frames`, so it holds only while that vector is unchanged.
    return x == frames.end() ? nullptr : &*x;
}

Verdict LibltcRecording::judge(std::size_t first, std::size_t length,
                               const std::optional<Timecode>& answer) const {
    if (!answer) return Verdict::none;
    const std::vector<Timecode> want = on_target(first, length);
    // Tested before the list, as the time before the first listed frame is on target without being
    // listed.
    if (std::find(want.begin(), want.end(), *answer) != want.end()) return Verdict::on_target;
    const bool listed = std::any_of(frames.begin(), frames.end(),
                                    [&](const ListedFrame& x) { return x.time == *answer; });
    // Position is not compared: a listed frame earlier than the block also gives later_frame.
    return listed ? Verdict::later_frame : Verdict::not_carried;
}

}  // namespace ltctest
