// SPDX-License-Identifier: MIT
// An open libsndfile file, closed when it goes out of scope.
#pragma once

#include <sndfile.h>

#include <memory>

namespace ltctools {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace ltctools
