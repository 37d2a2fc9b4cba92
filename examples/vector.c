/* Element-wise vector math: levels in decibels from complex values, the way a spectrum display
 * computes them, with the natural logarithm, a scale, and a threshold as the display floor. */
#include <math.h>
#include <stdio.h>

#include <orv.h>

#define LEN 5

int main(void) {
    const ComplexFloat z[LEN] = {{3, 4}, {0, -1}, {-0.1f, 0}, {1e-6f, 1e-6f}, {0, 0}};
    float mag[LEN], phase[LEN], db[LEN];
    int i, bad = 0;

    /* Magnitude and phase (radians, in [-pi, pi]); inputs and outputs must not overlap. */
    orvcbCartToPolar(z, mag, phase, LEN);

    /* 20 log10 |z| = (20 / ln 10) ln |z|; ln 0 gives -infinity, which the threshold lifts to a
     * -100 dB floor. orvsbLn2 may write in place (dst == src). */
    orvsbLn2(mag, db, LEN);
    orvsbMpy1((float)(20.0 / log(10.0)), db, LEN);
    orvsbThresh1(db, LEN, -100.0f, ThreshLessThan);

    for (i = 0; i < LEN; ++i) {
        printf("(%g, %g): |z| = %g, arg = %+.4f rad, %.2f dB\n", (double)z[i].re, (double)z[i].im,
               (double)mag[i], (double)phase[i], (double)db[i]);
        bad |= fabs(db[i] - (mag[i] > 0 ? fmax(20.0 * log10(mag[i]), -100.0) : -100.0)) > 1e-4;
    }

    /* And back to Cartesian form. */
    {
        ComplexFloat back[LEN];
        orvcbPolarToCart(mag, phase, back, LEN);
        bad |= fabs(back[0].re - 3.0) > 1e-6 || fabs(back[0].im - 4.0) > 1e-6;
    }
    return bad;
}
