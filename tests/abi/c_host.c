/* A C99 host linked against the shared library: the exports are callable from C. */
#include <math.h>
#include <stdio.h>

#include "orv.h"

int main(void) {
    float v[5] = {-4.0f, 9.0f, -0.0f, 2.0f, 16.0f};
    int i;
    orvsbAbs1(v, 5);
    orvsbSqrt1(v, 5);
    orvsbMpy1(2.0f, v, 5);
    orvsbThresh1(v, 5, 7.0f, ThreshGreaterThan);
    {
        const float want[5] = {4.0f, 6.0f, 0.0f, 2.0f * sqrtf(2.0f), 7.0f};
        for (i = 0; i < 5; ++i) {
            if (v[i] != want[i]) {
                fprintf(stderr, "element %d: %g, want %g\n", i, v[i], want[i]);
                return 1;
            }
        }
    }
    return 0;
}
