/* FIR filtering: a 3-tap smoother run over a signal that arrives in two blocks, then the same
 * taps used as a 2x interpolator.
 *
 * The library never allocates for a FIR filter: the host owns the tap array, the delay array and
 * the two records, and the records only hold the arrays' addresses. */
#include <stdio.h>

#include <orv.h>

int main(void) {
    /* taps[k] multiplies the sample k steps old. orvsFirlInit keeps this array's address. */
    float taps[3] = {0.25f, 0.5f, 0.25f};
    float dlyl[3]; /* tapsLen floats for a single-rate filter */
    FirlTapState tap;
    FirlDlyState dly;
    const float in[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    float out[8];
    const float want[8] = {0.25f, 0.75f, 1, 1, 0.75f, 0.25f, 0, 0};
    int i, bad = 0;

    orvsFirlInit(taps, 3, &tap);
    orvsFirlInitDlyl(&tap, dlyl, &dly);
    orvsFirlSetDlyl(&tap, NULL, &dly); /* start from silence; required before filtering */

    /* The delay record carries the history, so two blocks give what one block would. */
    orvsbFirl(&tap, &dly, in, out, 5);
    orvsbFirl(&tap, &dly, in + 5, out + 5, 3);
    for (i = 0; i < 8; ++i) {
        printf("%s%g", i ? " " : "smoothed: ", (double)out[i]);
        bad |= out[i] != want[i];
    }
    printf("\n");

    /* Multirate: the host fills in the rate fields itself, before attaching the delay line,
     * whose length becomes ceil(tapsLen / interpFactor). Each iteration reads decimFactor inputs
     * and writes interpFactor outputs; taps run over the 2x grid, so {0.5, 1, 0.5} interpolates
     * linearly. */
    {
        float itaps[3] = {0.5f, 1.0f, 0.5f};
        float idly[2];
        const float x[4] = {0, 2, 4, 6};
        float y[8];
        const float wantY[8] = {0, 0, 1, 2, 3, 4, 5, 6};
        orvsFirlInit(itaps, 3, &tap);
        tap.multiRate = 1;
        tap.interpFactor = 2;
        orvsFirlInitDlyl(&tap, idly, &dly);
        orvsFirlSetDlyl(&tap, NULL, &dly);
        orvsbFirl(&tap, &dly, x, y, 4);
        for (i = 0; i < 8; ++i) {
            printf("%s%g", i ? " " : "interpolated: ", (double)y[i]);
            bad |= y[i] != wantY[i];
        }
        printf("\n");
    }
    return bad;
}
