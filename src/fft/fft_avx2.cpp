#include "fft/fft_kernels.hpp"
namespace orv::avx2 {
extern const FftKernels kFftAvx2 = kFftScalar;
}
