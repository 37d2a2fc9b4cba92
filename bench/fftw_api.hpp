// The FFTW functions the benchmarks call: the linked library's, or those of a build loaded with
// --fftw-lib=PATH (RTLD_DEEPBIND, so the library's calls to itself stay inside it).
#pragma once

#include <dlfcn.h>
#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace bench {

struct FftwApi {
    decltype(&fftwf_plan_dft_r2c_1d) planR2c = fftwf_plan_dft_r2c_1d;
    decltype(&fftwf_plan_dft_c2r_1d) planC2r = fftwf_plan_dft_c2r_1d;
    decltype(&fftwf_execute_dft_r2c) executeR2c = fftwf_execute_dft_r2c;
    decltype(&fftwf_execute) execute = fftwf_execute;
    decltype(&fftwf_destroy_plan) destroy = fftwf_destroy_plan;
    const char* from = "the linked FFTW";
};

inline FftwApi gFftwApi;

// program: the benchmark's name, for the message when the library or a symbol is missing.
inline void loadFftw(const char* program, const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!lib) {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", program, path, dlerror());
        std::exit(2);
    }
    gFftwApi.from = path;
    auto bind = [&](const char* name, auto* fn) {
        void* sym = dlsym(lib, name);
        if (!sym) {
            std::fprintf(stderr, "%s: %s has no %s\n", program, path, name);
            std::exit(2);
        }
        *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(sym);
    };
    bind("fftwf_plan_dft_r2c_1d", &gFftwApi.planR2c);
    bind("fftwf_plan_dft_c2r_1d", &gFftwApi.planC2r);
    bind("fftwf_execute_dft_r2c", &gFftwApi.executeR2c);
    bind("fftwf_execute", &gFftwApi.execute);
    bind("fftwf_destroy_plan", &gFftwApi.destroy);
}

}  // namespace bench
