/* A C99 host built with a plain compiler line and pkg-config against an installed orv. */
#include <stdio.h>

#include <orv.h>

int main(void) {
    float v[5] = {0.5f, -3.0f, 2.0f, 7.5f, -1.0f};
    const float want[5] = {0.5f, -3.0f, 2.0f, 2.0f, -1.0f};
    int i;

    orvsbThresh1(v, 5, 2.0f, ThreshGreaterThan);
    for (i = 0; i < 5; ++i) {
        if (v[i] != want[i]) {
            fprintf(stderr, "c99 consumer: element %d is %g, expected %g\n", i, (double)v[i],
                    (double)want[i]);
            return 1;
        }
    }
    puts("c99 consumer: ok");
    return 0;
}
