/* Up- and down-sampling by an integer factor, block by block: the phase variable the host keeps
 * makes consecutive blocks behave as one long signal. No filtering is done here; pair it with a
 * FIR low-pass (see fir.c) to interpolate or decimate without aliasing. */
#include <stdio.h>

#include <orv.h>

int main(void) {
    const float src[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    float up[9], down[10];
    int32_t len, phase = 1, total = 0;
    int i, bad = 0;

    /* Each sample goes to position `phase` of its group of three; dst holds srcLen * factor. */
    orvsUpSample(src + 1, 3, up, &len, 3, &phase);
    printf("up by 3, phase 1:");
    for (i = 0; i < len; ++i)
        printf(" %g", (double)up[i]);
    printf("\n");
    bad |= len != 9 || up[1] != 1 || up[4] != 2 || up[7] != 3 || up[0] != 0;

    /* Keep every third sample starting at index 2, over two blocks of 7 and 3 samples. */
    phase = 2;
    orvsDownSample(src, 7, down, &len, 3, &phase);
    total += len;
    orvsDownSample(src + 7, 3, down + total, &len, 3, &phase);
    total += len;
    printf("down by 3, phase 2:");
    for (i = 0; i < total; ++i)
        printf(" %g", (double)down[i]);
    printf(" (next phase %d)\n", (int)phase);
    bad |= total != 3 || down[0] != 2 || down[1] != 5 || down[2] != 8 || phase != 1;
    return bad;
}
