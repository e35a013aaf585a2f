/* SPDX-License-Identifier: MIT */
/* A host built the MSVC way: compiled for x86_64-pc-windows-msvc without a C
 * runtime and linked by lld-link against the SDK's ltcextract.lib. It makes
 * three frames of LTC at 48 kHz, 25 fps (biphase mark, 24 samples a bit) from
 * 10:00:00:00 and expects that time back. Exit status 0 when it gets it. */
#include <stddef.h>
#include <stdint.h>

#include "ltcextract.h"

/* What a compiler may call or ask for even without a C runtime. */
int _fltused = 0;
void* memset(void* dst, int c, size_t n) {
    unsigned char* d = (unsigned char*)dst;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long);
__declspec(dllimport) int __stdcall WriteFile(void*, const void*, unsigned long, unsigned long*, void*);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int);

enum { kBit = 24, kFrames = 3, kSamples = kFrames * 80 * kBit + 2 * kBit };
static float samples[kSamples];
static unsigned char bits[80];

static void put(unsigned first, unsigned count, unsigned value) {
    for (unsigned i = 0; i < count; ++i) bits[first + i] = (unsigned char)((value >> i) & 1u);
}

/* The 80 bits of one frame, least significant bit of each field first. */
static void frame_bits(unsigned hours, unsigned minutes, unsigned seconds, unsigned frame) {
    for (unsigned i = 0; i < 80; ++i) bits[i] = 0;
    put(0, 4, frame % 10);
    put(8, 2, frame / 10);
    put(16, 4, seconds % 10);
    put(24, 3, seconds / 10);
    put(32, 4, minutes % 10);
    put(40, 3, minutes / 10);
    put(48, 4, hours % 10);
    put(56, 2, hours / 10);
    put(64, 16, 0xBFFCu); /* sync word 0011111111111101, first bit first */
}

static void say(const char* text) {
    unsigned long n = 0, len = 0;
    while (text[len]) ++len;
    WriteFile(GetStdHandle((unsigned long)-11), text, len, &n, 0);
}

void mainCRTStartup(void) {
    float level = 0.5f;
    unsigned at = 0;
    for (unsigned f = 0; f < kFrames; ++f) {
        frame_bits(10, 0, 0, f);
        for (unsigned b = 0; b < 80; ++b) {
            level = -level; /* every cell starts with a change */
            for (unsigned i = 0; i < kBit; ++i) {
                if (bits[b] && i == kBit / 2) level = -level; /* a one changes mid-cell too */
                samples[at++] = level;
            }
        }
    }
    level = -level;
    while (at < kSamples) samples[at++] = level;

    int32_t h = -1, m = -1, s = -1, fr = -1;
    const bool ok = ConvertBufferToTime(samples, kSamples, &h, &m, &s, &fr);
    if (ok && h == 10 && m == 0 && s == 0 && fr == 0) {
        say("msvc_host: 10:00:00:00\n");
        ExitProcess(0);
    }
    say("msvc_host: wrong answer\n");
    ExitProcess(1);
}
