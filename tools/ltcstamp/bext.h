// SPDX-License-Identifier: MIT
// The Broadcast Wave `bext` chunk's time reference: the samples from
// midnight to the file's first sample, at the file's rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ltcstamp {

// Bytes before CodingHistory, which runs to the chunk's end.
constexpr std::size_t kBextFixed = 602;

// `old` with its TimeReference set and every other byte kept; or, where
// there is none, a version 2 chunk with nothing else set (loudness fields
// marked unused). Fails (ltctools::Failure, "NAME: ...") on a chunk shorter
// than its fixed fields.
std::string stamped_bext(const std::optional<std::string>& old, uint64_t time_reference, const std::string& name);

// TimeReference of a chunk as stamped_bext writes it.
uint64_t bext_time_reference(const std::string& bext);

}  // namespace ltcstamp
