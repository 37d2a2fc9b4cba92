// A shared library of the host that uses orv: it exports its own function and, when orv is
// linked in statically, none of orv's.
#include <vector>

#include <orv.hpp>

extern "C" __attribute__((visibility("default"))) int subproject_plugin_check() {
    orv::FirFilter smooth(std::vector<float>{0.25f, 0.5f, 0.25f});
    std::vector<float> in{4.0f, 0.0f, 0.0f, 0.0f}, out(4);
    smooth.process(in, out);
    return out == std::vector<float>{1.0f, 2.0f, 1.0f, 0.0f} ? 0 : 1;
}
