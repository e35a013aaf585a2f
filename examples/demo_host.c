/* SPDX-License-Identifier: MIT */
/*
 * demo_host: what a host application does with ltcextract.
 *
 * Makes one second of LTC at 48 kHz, 25 fps, starting at 10:00:00:00 with
 * libltc's encoder, loads the library by path (argv[1], or the one built
 * beside this program), resolves ConvertBufferToTime by name and asks it for
 * the timecode of the block.
 *
 * Exit status: 0 when the timecode came back as written, 1 otherwise.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <ltc.h>

#include "ltcextract.h"

typedef bool (*convert_fn)(const float*, uint32_t, int32_t*, int32_t*, int32_t*, int32_t*);

enum { kRate = 48000, kFps = 25 };

/* One second of LTC as floats; returns the sample count, 0 on failure. */
static size_t make_signal(float* out, size_t capacity) {
    LTCEncoder* enc = ltc_encoder_create(kRate, kFps, LTC_TV_625_50, LTC_USE_DATE);
    if (!enc) return 0;
    ltc_encoder_set_volume(enc, -18.0);
    SMPTETimecode start = {"+0000", 26, 12, 22, 10, 0, 0, 0};
    ltc_encoder_set_timecode(enc, &start);

    size_t count = 0;
    for (int frame = 0; frame < kFps; ++frame) {
        ltc_encoder_encode_frame(enc);
        ltcsnd_sample_t* buf = NULL;
        const int len = ltc_encoder_get_bufferptr(enc, &buf, 1);
        for (int i = 0; i < len && count < capacity; ++i) {
            out[count++] = ((float)buf[i] - 128.0f) / 127.0f;
        }
        ltc_encoder_inc_timecode(enc);
    }
    ltc_encoder_free(enc);
    return count;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : LTCEXTRACT_DEFAULT_PATH;

    static float samples[kRate + 64];
    const size_t count = make_signal(samples, sizeof samples / sizeof samples[0]);
    if (count == 0) {
        fprintf(stderr, "demo_host: cannot make the test signal: out of memory\n");
        return 1;
    }

    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "demo_host: %s: cannot load: %s\n", path, dlerror());
        return 1;
    }
    convert_fn convert;
    *(void**)(&convert) = dlsym(lib, "ConvertBufferToTime");
    if (!convert) {
        fprintf(stderr, "demo_host: %s: no ConvertBufferToTime: %s\n", path, dlerror());
        dlclose(lib);
        return 1;
    }

    int32_t h = -1, m = -1, s = -1, f = -1;
    const bool found = convert(samples, (uint32_t)count, &h, &m, &s, &f);
    dlclose(lib);

    printf("library:  %s\n", path);
    printf("signal:   %zu samples, 48000 Hz, 25 fps, written from 10:00:00:00\n", count);
    if (!found) {
        printf("decoded:  no timecode\n");
        return 1;
    }
    printf("decoded:  %02d:%02d:%02d:%02d\n", (int)h, (int)m, (int)s, (int)f);
    return (h == 10 && m == 0 && s == 0 && f == 0) ? 0 : 1;
}
