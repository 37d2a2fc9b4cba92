// Uses orv built as a subproject through the C++ interface, directly and through a shared
// library of the host.
#include <cstdio>
#include <vector>

#include <orv.hpp>

extern "C" int subproject_plugin_check();

int main() {
    auto lowpass =
        orv::IirFilter::from_ba(std::vector<float>{0.5f}, std::vector<float>{1.0f, -0.5f});
    std::vector<float> in{1.0f, 0.0f, 0.0f}, out(3);
    lowpass.process(in, out);
    const bool bad =
        out != std::vector<float>{0.5f, 0.25f, 0.125f} || subproject_plugin_check() != 0;
    std::printf("subproject consumer (orv %s): %s\n", orv::version_string, bad ? "FAILED" : "ok");
    return bad ? 1 : 0;
}
