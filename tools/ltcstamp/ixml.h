// SPDX-License-Identifier: MIT
// The iXML chunk's <SPEED> fields, written into the chunk's own text: every
// other byte of the document stays as it was (scene, take, tape, tracks,
// notes, comments, the padding after the root).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ltcstamp {

struct SpeedFields {
    std::string timecode_rate;  // a ratio: "25/1", "30000/1001"
    bool drop_frame = false;
    uint32_t sample_rate = 0;  // the file's
    uint64_t samples_since_midnight = 0;
};

// `old` with TIMECODE_RATE, TIMECODE_FLAG, FILE_SAMPLE_RATE,
// TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI/_LO and TIMESTAMP_SAMPLE_RATE set
// under BWFXML/SPEED (MASTER_SPEED and CURRENT_SPEED too, where absent: a
// recorder that wrote them knows its pull-up better); a new document where
// there is none. Fails (ltctools::Failure, "NAME: ...") where the text is not
// an XML document whose root is BWFXML.
std::string stamped_ixml(const std::optional<std::string>& old, const SpeedFields& speed, const std::string& name);

}  // namespace ltcstamp
