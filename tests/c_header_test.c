/* SPDX-License-Identifier: MIT */
/* The public header compiles as C and the function links from C. */
#include "ltcextract.h"

#include <stdio.h>

int main(void) {
    static float silence[4800];
    int32_t h = -1, m = -1, s = -1, f = -1;
    const bool null_block = ConvertBufferToTime(NULL, 4800, &h, &m, &s, &f);
    const bool quiet = ConvertBufferToTime(silence, 4800, &h, &m, &s, &f);
    const bool no_outputs = ConvertBufferToTime(silence, 4800, NULL, NULL, NULL, NULL);
    if (null_block || quiet || no_outputs || h != -1 || m != -1 || s != -1 || f != -1) {
        fprintf(stderr, "c_header_test: unexpected result\n");
        return 1;
    }
    printf("c_header_test: ok (sizeof(bool) = %u)\n", (unsigned)sizeof(bool));
    return sizeof(bool) == 1 ? 0 : 1;
}
