/* SPDX-License-Identifier: MIT */
#include <ltcextract.h>
#include <stdio.h>

/* Exits with 0 only if silence gives false and leaves the hours at -1. */
int main(void) {
    static float silence[4800];
    int32_t h = -1;
    if (ConvertBufferToTime(silence, 4800, &h, NULL, NULL, NULL) || h != -1) return 1;
    puts("consumer: linked and called ConvertBufferToTime");
    return 0;
}
