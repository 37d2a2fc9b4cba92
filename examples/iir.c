/* IIR filtering: a second-order low-pass as a managed biquad cascade (the library copies the
 * coefficients and owns the delay line), and a one-pole smoother through the low-level records
 * (the host owns both arrays). */
#include <math.h>
#include <stdio.h>

#include <orv.h>

int main(void) {
    /* Butterworth low-pass at a quarter of the sample rate, from the bilinear transform:
     * b = {1, 2, 1}, a = {2 + sqrt2, 0, 2 - sqrt2}. One section: b0 b1 b2 a0 a1 a2. */
    const float bq[6] = {
        1.0f, 2.0f, 1.0f, (float)(2.0 + sqrt(2.0)), 0.0f, (float)(2.0 - sqrt(2.0))};
    IirState lp = {0}; /* must not hold the set-up marker before the first Init */
    float step[64], out[64];
    int i, bad = 0;

    for (i = 0; i < 64; ++i)
        step[i] = 1.0f;
    orvsIirInitBq(IirTypeArray, bq, 1, &lp);
    /* Blocks of any size continue one another; in and out may be the same array. */
    orvsbIir(&lp, step, out, 10);
    orvsbIir(&lp, step + 10, out + 10, 54);
    orvIirFree(&lp);
    printf("low-pass step response: %.4f %.4f %.4f ... %.6f\n", (double)out[0], (double)out[1],
           (double)out[2], (double)out[63]);
    bad |= fabs(out[63] - 1.0) > 1e-5; /* unit gain at DC */

    /* y[n] = 0.1 x[n] + 0.9 y[n-1] in direct form: taps b0 b1 a0 a1 (order 1). orvsIirlInit
     * normalises the array in place and keeps its address; the delay array holds order floats. */
    {
        float taps[4] = {0.1f, 0.0f, 1.0f, -0.9f};
        float dlyl[1];
        IirlTapState tap;
        IirlDlyState dly;
        orvsIirlInit(IirTypeArray, taps, 1, &tap);
        orvsIirlInitDlyl(&tap, dlyl, &dly);
        orvsbIirl(&tap, &dly, step, out, 64);
        printf("one-pole step response after 64 samples: %.6f\n", (double)out[63]);
        bad |= fabs(out[63] - (1.0 - pow(0.9, 64))) > 1e-5;
    }
    return bad;
}
