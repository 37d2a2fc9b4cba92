// orv_fast_fir.hpp: a single-rate FIR filter for long tap sets, by fast convolution over the
// library's real FFT. Header-only, C++17, over the exported C functions (orv.hpp's layer).
//
//   FastFirFilter(taps, method = FirMethod::automatic, block_size = 0, partition_size = 0)
//     process(in, out)      any block length, in.size() == out.size(); out may be in itself
//     reset(), set_taps(taps) (same count), set_history(past), history(), history(out)
//     taps(), num_taps(), history_size() (num_taps() - 1), method(), partition_size()
//   FirMethod               direct, fft, automatic
//
// direct runs the library's FIR and gives the bits of FirFilter for the same blocks. fft splits
// the taps into partitions of S = partition_size() taps and convolves each with the input
// through 2S-point transforms (uniformly partitioned overlap-save): every S inputs cost one
// forward and one inverse transform and one multiply-add of spectra per partition. Output
// timing is the direct filter's: every input gives its output in the same call. A block that
// ends inside an S-grid cell gets those outputs from the first partition filtered directly plus
// the later partitions' sum, which depends only on inputs already complete, taken from the
// spectra; whole aligned cells go through the transforms alone. The result is within a stated
// accuracy of the exact sum (normwise error below 1e-6 up to 2^16 taps; see README), and it
// depends slightly on how the signal is cut into blocks.
//
// automatic chooses fft when num_taps() reaches the crossover measured for the block size
// (README, "Fast convolution"), else direct. block_size is the length of the blocks the caller
// will pass (0: not known, taken as long blocks); any length still works.
//
// Allocation: the constructor, set_taps and set_history allocate; process() does not, except
// that an in-place call to a direct filter grows a scratch copy of the input up to the longest
// such block seen. Errors: orv::Error, with the function and context texts of orv.hpp's FIR.
#ifndef ORV_FAST_FIR_HPP
#define ORV_FAST_FIR_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orv.hpp"

namespace orv {

enum class FirMethod { direct, fft, automatic };

namespace detail {

inline bool isPowerOfTwo(std::size_t n) noexcept {
    return n != 0 && (n & (n - 1)) == 0;
}

inline std::size_t floorPowerOfTwo(std::size_t n) noexcept {
    std::size_t p = 1;
    while (p <= n / 2)
        p *= 2;
    return p;
}

inline std::size_t ceilPowerOfTwo(std::size_t n) noexcept {
    std::size_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

inline int log2Of(std::size_t n) noexcept {
    int k = 0;
    while ((std::size_t{1} << k) < n)
        ++k;
    return k;
}

// The partition length for a filter of `taps` taps fed blocks of `block` samples (0: long
// blocks). Measured on 4096-sample blocks (bench_fast_fir --sweep): one partition covering all
// taps is fastest up to 2048 taps, and from there the transform's growing cache footprint makes
// several 2048- to 4096-long partitions cheaper than one long one. Blocks shorter than the
// partition would send most outputs through the direct first partition, so the partition never
// exceeds the block.
constexpr std::size_t kFastFirMinPartition = 16;
constexpr std::size_t kFastFirMaxPartition = 4096;

inline std::size_t fastFirPartition(std::size_t taps, std::size_t block) noexcept {
    std::size_t s = std::min(ceilPowerOfTwo(taps), kFastFirMaxPartition);
    if (block != 0) s = std::min(s, floorPowerOfTwo(block));
    return std::max(s, kFastFirMinPartition);
}

// The tap count from which the transforms beat the direct filter, for a partition length
// (measured by bench_fast_fir --sweep on 4096-sample blocks cut to the partition length).
inline std::size_t fastFirCrossover(std::size_t partition) noexcept {
    return partition <= 32 ? 40 : 48;
}

}  // namespace detail

class FastFirFilter {
  public:
    // taps[k] weighs the input k steps old; at least one tap. partition_size (a power of two,
    // 0: by the rule above) sets the fft method's partition length.
    explicit FastFirFilter(Span<const float> taps, FirMethod method = FirMethod::automatic,
                           std::size_t block_size = 0, std::size_t partition_size = 0)
        : direct_(taps) {
        if (method != FirMethod::direct && method != FirMethod::fft &&
            method != FirMethod::automatic)
            detail::fail("FastFirFilter", "method is not direct, fft or automatic",
                         "method=" + std::to_string(static_cast<int>(method)));
        if (partition_size != 0 &&
            (!detail::isPowerOfTwo(partition_size) || partition_size > (std::size_t{1} << 24)))
            detail::fail("FastFirFilter", "partition_size is not a power of two up to 2^24",
                         detail::sizeText("partition_size", partition_size));
        const std::size_t t = taps.size();
        const std::size_t s =
            partition_size != 0 ? partition_size : detail::fastFirPartition(t, block_size);
        if (method == FirMethod::automatic)
            method = t >= detail::fastFirCrossover(s) ? FirMethod::fft : FirMethod::direct;
        method_ = method;
        if (method_ == FirMethod::fft) build(taps, s);
    }

    FirMethod method() const noexcept { return method_; }
    // Taps per partition of the fft method (0 for direct).
    std::size_t partition_size() const noexcept { return s_; }

    std::size_t num_taps() const noexcept { return direct_.num_taps(); }
    Span<const float> taps() const noexcept { return direct_.taps(); }
    std::size_t history_size() const noexcept { return direct_.history_size(); }

    // One output per input; consecutive calls filter one continuous signal. out may be in
    // itself (same start); any other overlap is refused.
    void process(Span<const float> in, Span<float> out) {
        detail::notNull(in, "orvsbFirl", "Null buffer pointer");
        detail::notNull(out, "orvsbFirl", "Null buffer pointer");
        if (in.size() != out.size())
            detail::fail("orvsbFirl", "in.size()!=out.size()",
                         detail::sizeText("in.size()", in.size(), "out.size()", out.size()));
        const bool inPlace = static_cast<const void*>(in.data()) == out.data();
        if (!inPlace && detail::overlaps(in.data(), in.size() * sizeof(float), out.data(),
                                         out.size() * sizeof(float)))
            detail::fail("orvsbFirl", "in and out overlap");
        if (in.empty()) return;
        if (num_taps() == 0) detail::fail("orvsbFirl", "Null buffer pointer", "moved-from filter");
        if (method_ == FirMethod::direct) {
            if (!inPlace) {
                direct_.process(in, out);
                return;
            }
            // The library reads inputs again after writing outputs: filter from a copy, in one
            // call, so the bits are those of the same block given to FirFilter.
            detail::count32(in.size(), "orvsbFirl", "in.size()");
            if (scratch_.size() < in.size()) scratch_ = detail::Buffer<float>(in.size());
            std::memcpy(scratch_.data(), in.data(), in.size() * sizeof(float));
            direct_.process(Span<const float>(scratch_.data(), in.size()), out);
            return;
        }
        filterFft(in.data(), out.data(), in.size());
    }

    // Forget the history: the filter starts again from silence.
    void reset() noexcept {
        direct_.reset();
        if (method_ != FirMethod::fft) return;
        head_.reset();
        zero(spectra_);
        zero(cells_);
        zero(past_);
        pastAt_ = 0;
        fill_ = 0;
        newest_ = 0;
        tailReady_ = false;
        headInStep_ = true;
    }

    // past: history_size() inputs, oldest first.
    void set_history(Span<const float> past) {
        direct_.set_history(past);
        if (method_ != FirMethod::fft) return;
        reset();
        const std::size_t m = past.size();
        // The past as the newest k_ whole cells, silence before it; the grid restarts at a cell
        // boundary.
        std::vector<float> v(k_ * s_, 0.0f);
        std::copy(past.begin(), past.end(), v.end() - static_cast<std::ptrdiff_t>(m));
        for (std::size_t q = k_ - 1; q >= 1; --q) {
            std::memcpy(work_.data(), v.data() + (k_ - 1 - q) * s_, 2 * s_ * sizeof(float));
            pushSpectrum();
        }
        std::memcpy(cells_.data(), v.data() + (k_ - 1) * s_, s_ * sizeof(float));
        remember(v.data() + v.size() - std::min(v.size(), past_.size()),
                 std::min(v.size(), past_.size()));
        headInStep_ = false;
    }

    // out: history_size() values, oldest first.
    void history(Span<float> out) const {
        if (method_ != FirMethod::fft) {
            direct_.history(out);
            return;
        }
        const std::size_t m = history_size();
        if (out.size() != m)
            detail::fail("orvsFirlSetDlyl", "out.size()!=history_size()",
                         detail::sizeText("out.size()", out.size(), "history_size()", m));
        const std::size_t mask = past_.size() - 1;
        for (std::size_t i = 0; i < m; ++i)
            out[i] = past_.data()[(pastAt_ + past_.size() - m + i) & mask];
    }
    std::vector<float> history() const {
        std::vector<float> h(history_size());
        history(Span<float>(h.data(), h.size()));
        return h;
    }

    // New tap values, as many as before; the history is kept.
    void set_taps(Span<const float> taps) {
        direct_.set_taps(taps);
        if (method_ != FirMethod::fft) return;
        head_.set_taps(Span<const float>(taps.data(), head_.num_taps()));
        loadTaps(taps.data(), taps.size());
        // The later partitions' sum for the open cell came from the old taps.
        tailReady_ = false;
    }

  private:
    static void zero(detail::Buffer<float>& b) noexcept {
        if (b.size() != 0) std::memset(b.data(), 0, b.size() * sizeof(float));
    }

    void build(Span<const float> taps, std::size_t s) {
        const std::size_t t = taps.size();
        s_ = s;
        k_ = (t + s - 1) / s;
        bins_ = s + 1;
        order_ = detail::log2Of(2 * s);
        detail::count32(2 * s, "orvsRealFft", "2*partition_size");
        // Tables now, so that process() neither locks nor allocates.
        ::orvsRealFft(nullptr, order_, FftTablesOnly);
        ::orvsCcsFft(nullptr, order_, FftTablesOnly);
        head_ = FirFilter(Span<const float>(taps.data(), std::min(s, t)));
        work_ = detail::Buffer<float>(2 * s + 2);
        cells_ = detail::Buffer<float>(2 * s);
        tail_ = detail::Buffer<float>(s);
        acc_ = detail::Buffer<float>(2 * bins_);
        spectra_ = detail::Buffer<float>(2 * bins_ * k_);
        tapSpectra_ = detail::Buffer<float>(2 * bins_ * k_);
        past_ = detail::Buffer<float>(detail::ceilPowerOfTwo(std::max<std::size_t>(t, 2)));
        loadTaps(taps.data(), t);
    }

    // The partitions' spectra, split into real and imaginary arrays and scaled by 1/(2S) (a power
    // of two, so exactly) in place of the inverse transform's scaling.
    void loadTaps(const float* taps, std::size_t t) {
        const float scale = 1.0f / static_cast<float>(2 * s_);
        for (std::size_t p = 0; p < k_; ++p) {
            zero(work_);
            const std::size_t from = p * s_;
            const std::size_t len = std::min(s_, t - from);
            std::memcpy(work_.data(), taps + from, len * sizeof(float));
            ::orvsRealFft(work_.data(), order_, FftForward);
            float* re = tapSpectra_.data() + p * 2 * bins_;
            float* im = re + bins_;
            for (std::size_t b = 0; b < bins_; ++b) {
                re[b] = work_.data()[2 * b] * scale;
                im[b] = work_.data()[2 * b + 1] * scale;
            }
        }
    }

    // The input history ring (history() reads it back).
    void remember(const float* x, std::size_t n) noexcept {
        const std::size_t cap = past_.size();
        if (n >= cap) {
            x += n - cap;
            n = cap;
        }
        const std::size_t first = std::min(n, cap - pastAt_);
        std::memcpy(past_.data() + pastAt_, x, first * sizeof(float));
        std::memcpy(past_.data(), x + first, (n - first) * sizeof(float));
        pastAt_ = (pastAt_ + n) & (cap - 1);
    }

    // Transforms work_ (2S samples) and stores it as the newest input spectrum.
    void pushSpectrum() noexcept {
        ::orvsRealFft(work_.data(), order_, FftForward);
        newest_ = newest_ + 1 == k_ ? 0 : newest_ + 1;
        float* re = spectra_.data() + newest_ * 2 * bins_;
        float* im = re + bins_;
        const float* w = work_.data();
        for (std::size_t b = 0; b < bins_; ++b) {
            re[b] = w[2 * b];
            im[b] = w[2 * b + 1];
        }
    }

    // Sum over partitions p in [p0, k_) of input spectrum (p - age0) steps older than the newest
    // times partition p's spectrum, then the inverse transform; the last S samples of work_ are
    // the result.
    void convolve(std::size_t p0, std::size_t age0) noexcept {
        float* ar = acc_.data();
        float* ai = ar + bins_;
        const std::size_t n = bins_;
        for (std::size_t p = p0; p < k_; ++p) {
            const std::size_t age = p - age0;
            const std::size_t slot = (newest_ + k_ - age) % k_;
            const float* xr = spectra_.data() + slot * 2 * n;
            const float* xi = xr + n;
            const float* hr = tapSpectra_.data() + p * 2 * n;
            const float* hi = hr + n;
            if (p == p0) {
                for (std::size_t b = 0; b < n; ++b) {
                    ar[b] = xr[b] * hr[b] - xi[b] * hi[b];
                    ai[b] = xr[b] * hi[b] + xi[b] * hr[b];
                }
            } else {
                for (std::size_t b = 0; b < n; ++b) {
                    ar[b] += xr[b] * hr[b] - xi[b] * hi[b];
                    ai[b] += xr[b] * hi[b] + xi[b] * hr[b];
                }
            }
        }
        float* w = work_.data();
        for (std::size_t b = 0; b < n; ++b) {
            w[2 * b] = ar[b];
            w[2 * b + 1] = ai[b];
        }
        ::orvsCcsFft(w, order_, FftInverse | FftNoScaling);
    }

    // The cell is complete: its spectrum joins the line and it becomes the previous cell.
    void closeCell() noexcept {
        std::memcpy(work_.data(), cells_.data(), 2 * s_ * sizeof(float));
        pushSpectrum();
        std::memcpy(cells_.data(), cells_.data() + s_, s_ * sizeof(float));
        fill_ = 0;
        tailReady_ = false;
    }

    void filterFft(const float* in, float* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const std::size_t m = std::min(n - done, s_ - fill_);
            const float* x = in + done;
            float* y = out + done;
            // The inputs are copied before any output is written, so out may be in.
            remember(x, m);
            float* cell = cells_.data() + s_ + fill_;
            std::memcpy(cell, x, m * sizeof(float));
            if (m == s_) {
                // A whole aligned cell: all partitions through the transforms.
                std::memcpy(work_.data(), cells_.data(), 2 * s_ * sizeof(float));
                pushSpectrum();
                convolve(0, 0);
                std::memcpy(y, work_.data() + s_, s_ * sizeof(float));
                std::memcpy(cells_.data(), cells_.data() + s_, s_ * sizeof(float));
                tailReady_ = false;
                headInStep_ = false;
            } else {
                if (!tailReady_) {
                    if (k_ > 1) {
                        convolve(1, 1);
                        std::memcpy(tail_.data(), work_.data() + s_, s_ * sizeof(float));
                    } else {
                        zero(tail_);
                    }
                    tailReady_ = true;
                }
                if (!headInStep_) {
                    const std::size_t h = head_.history_size();
                    head_.set_history(Span<const float>(cell - h, h));
                    headInStep_ = true;
                }
                head_.process(Span<const float>(cell, m), Span<float>(y, m));
                const float* tail = tail_.data() + fill_;
                for (std::size_t i = 0; i < m; ++i)
                    y[i] += tail[i];
                fill_ += m;
                if (fill_ == s_) closeCell();
            }
            done += m;
        }
    }

    FirMethod method_ = FirMethod::direct;
    FirFilter direct_;  // the taps, the direct method and the history of a direct filter
    detail::Buffer<float> scratch_;

    // fft method. The signal is cut into cells of S samples on a grid that starts at
    // construction, reset and set_history.
    std::size_t s_ = 0;                           // partition length S
    std::size_t k_ = 0;                           // partitions
    std::size_t bins_ = 0;                        // S + 1
    int order_ = 0;                               // log2(2S)
    FirFilter head_{Span<const float>(kOne, 1)};  // the first partition, run directly
    detail::Buffer<float> work_;                  // 2S + 2: transform buffer
    detail::Buffer<float> cells_;                 // 2S: the previous cell, then the open one
    detail::Buffer<float> tail_;                  // S: later partitions' sum over the open cell
    detail::Buffer<float> acc_;                   // 2(S + 1): spectrum sum, real then imaginary
    detail::Buffer<float> spectra_;               // k_ input spectra, a ring, newest at newest_
    detail::Buffer<float> tapSpectra_;            // k_ partition spectra, scaled by 1/(2S)
    detail::Buffer<float> past_;  // ring of the newest inputs, a power of two >= taps
    std::size_t pastAt_ = 0;
    std::size_t fill_ = 0;    // samples of the open cell seen
    std::size_t newest_ = 0;  // slot of the newest input spectrum
    bool tailReady_ = false;  // tail_ holds the open cell's later-partition sum
    bool headInStep_ = true;  // head_'s delay line holds the inputs just before the open one
    static constexpr float kOne[1] = {1.0f};
};

}  // namespace orv

#endif  // ORV_FAST_FIR_HPP
