/* Real FFT: the spectrum of a cosine in the packed CCS layout, and the way back.
 *
 * A real signal of n = 2^order samples is transformed in place; the buffer needs n + 2 floats
 * because the spectrum X[0..n/2] takes n/2 + 1 (re, im) pairs. */
#include <math.h>
#include <stdio.h>

#include <orv.h>

#define ORDER 4
#define N (1 << ORDER)
#define PI 3.14159265358979323846

int main(void) {
    float buf[N + 2], x[N];
    double err = 0.0;
    int i;

    for (i = 0; i < N; ++i)
        x[i] = buf[i] = (float)cos(2.0 * PI * 3.0 * i / N);

    /* Forward: no scaling, so a unit cosine at bin 3 shows as X[3] = n/2. */
    orvsRealFft(buf, ORDER, FftForward);
    for (i = 0; i <= N / 2; ++i) /* rounding leaves tiny non-zero bins; print them as 0 */
        printf("X[%d] = %8.4f %+8.4fi\n", i, fabs(buf[2 * i]) < 1e-5 ? 0.0 : buf[2 * i],
               fabs(buf[2 * i + 1]) < 1e-5 ? 0.0 : buf[2 * i + 1]);

    /* orvsCcsFft reads the same layout; its inverse is scaled by 1/n unless FftNoScaling. */
    orvsCcsFft(buf, ORDER, FftInverse);
    /* A comparison rather than fmax: GCC 12 for aarch64 crashes vectorising an fmax reduction
     * over floats widened to double. Written this way a NaN also counts as an error. */
    for (i = 0; i < N; ++i) {
        double d = fabs(buf[i] - x[i]);
        if (!(d <= err)) err = d;
    }
    printf("largest round-trip error: %g\n", err);

    /* Tables of an order are built on first use and cached; release them when done. */
    orvsRealFft(NULL, ORDER, FftFreeTables);
    orvsCcsFft(NULL, ORDER, FftFreeTables);
    return !(err <= 1e-6);
}
