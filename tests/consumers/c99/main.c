/* A C99 host built with a plain compiler line and pkg-config against an installed orv. */
#include <stdio.h>

#include <orv.h>

static int expect(const char* what, const float* got, const float* want, int n) {
    int i;
    for (i = 0; i < n; ++i) {
        /* Compares exactly: the expected values are small numbers that float holds without
           rounding. */
        if (got[i] != want[i]) {
            fprintf(stderr, "c99 consumer: %s[%d] is %g, expected %g\n", what, i, (double)got[i],
                    (double)want[i]);
            return 1;
        }
    }
    return 0;
}

int main(void) {
    float v[5] = {0.5f, -3.0f, 2.0f, 7.5f, -1.0f};
    /* Only 7.5 lies above the threshold of 2, so only that element changes. */
    const float clipped[5] = {0.5f, -3.0f, 2.0f, 2.0f, -1.0f};
    float taps[3] = {1.0f, 2.0f, 3.0f}, dlyl[3], out[5];
    const float impulse[5] = {1, 0, 0, 0, 0}, response[5] = {1, 2, 3, 0, 0};
    FirlTapState tap;
    FirlDlyState dly;
    int bad;

    orvsbThresh1(v, 5, 2.0f, ThreshGreaterThan);
    bad = expect("threshold", v, clipped, 5);

    orvsFirlInit(taps, 3, &tap);
    orvsFirlInitDlyl(&tap, dlyl, &dly);
    orvsFirlSetDlyl(&tap, NULL, &dly);
    orvsbFirl(&tap, &dly, impulse, out, 2);
    /* The impulse is in the first block, but the output 3 from the last tap falls in the second,
       so the result is right only if the delay line carries over between calls. */
    orvsbFirl(&tap, &dly, impulse + 2, out + 2, 3);
    bad |= expect("impulse response", out, response, 5);

    if (!bad) puts("c99 consumer: ok");
    return bad;
}
