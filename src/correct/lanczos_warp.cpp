// Perspective warp with 8 x 8 Lanczos resampling of 8-bit images,
// reproducing OpenCV 4.6's warpPerspective bit for bit.
//
// OpenCV splits the frame into blocks of 16 rows by 64 columns, computes
// for each pixel its source position in double precision, rounds it to
// 1/32 pixel and keeps the whole part (16-bit) and the sub-position
// (0..1023). The remap then sums 64 source pixels with 15-bit integer
// weights from a table indexed by the sub-position. Integer sums do not
// depend on the order of the additions, so the inner loop can use vector
// instructions and still give the same bytes; the position arithmetic is
// kept scalar and written exactly as OpenCV writes it, because its
// rounding depends on the order of the floating-point operations (the
// block origin, in particular, enters every position).
#include "correct/lanczos_warp.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RECTILUX_X86 1
#endif

namespace rectilux::correct {

namespace {

constexpr int kTabBits = 5;                 // sub-position bits per axis
constexpr int kTabSize = 1 << kTabBits;     // 32 sub-positions per pixel
constexpr int kCoefBits = 15;               // fixed-point weight bits
constexpr int kCoefScale = 1 << kCoefBits;  // weight sum
constexpr int kTaps = 8;                    // taps per axis
constexpr int kBlock = 32;                  // OpenCV's block parameter

// Lanczos window (a = 4) at the eight taps around x in [0, 1), normalised
// to sum 1, in single precision as OpenCV computes it.
void Lanczos1D(float x, float* coeffs) {
  static const double s45 = 0.70710678118654752440084436210485;
  static const double cs[][2] = {{1, 0},  {-s45, -s45}, {0, 1},  {s45, -s45},
                                 {-1, 0}, {s45, s45},   {0, -1}, {-s45, s45}};
  float sum = 0;
  const double y0 = -(x + 3) * CV_PI * 0.25;
  const double s0 = std::sin(y0);
  const double c0 = std::cos(y0);
  for (int i = 0; i < kTaps; ++i) {
    const float y0_ = (x + 3 - i);
    if (std::fabs(y0_) >= 1e-6f) {
      const double y = -y0_ * CV_PI * 0.25;
      coeffs[i] = static_cast<float>((cs[i][0] * s0 + cs[i][1] * c0) / (y * y));
    } else {
      // The sample point itself: every other tap becomes negligible.
      coeffs[i] = 1e30f;
    }
    sum += coeffs[i];
  }
  sum = 1.f / sum;
  for (int i = 0; i < kTaps; ++i) coeffs[i] *= sum;
}

short SaturateShort(float v) {
  const long r = std::lrint(v);  // round half to even, as the library does
  return static_cast<short>(std::clamp<long>(r, SHRT_MIN, SHRT_MAX));
}

struct WeightTable {
  alignas(64) short w[kTabSize * kTabSize][kTaps * kTaps];

  WeightTable() {
    float tab1d[kTabSize][kTaps];
    const float scale = 1.f / kTabSize;
    for (int i = 0; i < kTabSize; ++i) Lanczos1D(i * scale, tab1d[i]);
    for (int i = 0; i < kTabSize; ++i) {
      for (int j = 0; j < kTabSize; ++j) {
        short* itab = w[i * kTabSize + j];
        int isum = 0;
        for (int k1 = 0; k1 < kTaps; ++k1) {
          const float vy = tab1d[i][k1];
          for (int k2 = 0; k2 < kTaps; ++k2) {
            const float v = vy * tab1d[j][k2];
            itab[k1 * kTaps + k2] = SaturateShort(v * kCoefScale);
            isum += itab[k1 * kTaps + k2];
          }
        }
        // Rounding leaves the sum a unit or two off 32768: the library
        // moves the difference onto the largest (or smallest) of four taps
        // next to the centre, with this exact search order.
        if (isum != kCoefScale) {
          const int diff = isum - kCoefScale;
          const int ksize2 = kTaps / 2;
          int mk1 = ksize2, mk2 = ksize2, big1 = ksize2, big2 = ksize2;
          for (int k1 = ksize2; k1 < ksize2 + 2; ++k1) {
            for (int k2 = ksize2; k2 < ksize2 + 2; ++k2) {
              if (itab[k1 * kTaps + k2] < itab[mk1 * kTaps + mk2]) {
                mk1 = k1;
                mk2 = k2;
              } else if (itab[k1 * kTaps + k2] > itab[big1 * kTaps + big2]) {
                big1 = k1;
                big2 = k2;
              }
            }
          }
          if (diff < 0) {
            itab[big1 * kTaps + big2] = static_cast<short>(itab[big1 * kTaps + big2] - diff);
          } else {
            itab[mk1 * kTaps + mk2] = static_cast<short>(itab[mk1 * kTaps + mk2] - diff);
          }
        }
      }
    }
  }
};

const WeightTable& Table() {
  static const WeightTable table;
  return table;
}

// Rounds the fixed-point sum and saturates it to a byte.
inline uchar CastSum(int sum) {
  return cv::saturate_cast<uchar>((sum + (1 << (kCoefBits - 1))) >> kCoefBits);
}

// One output pixel whose 8 x 8 window lies wholly inside the source.
inline void InteriorScalar(const uchar* s, size_t step, int cn, const short* w, uchar* d) {
  for (int k = 0; k < cn; ++k) {
    int sum = 0;
    const uchar* p = s + k;
    for (int r = 0; r < kTaps; ++r, p += step) {
      const short* wr = w + r * kTaps;
      for (int c = 0; c < kTaps; ++c) sum += p[c * cn] * wr[c];
    }
    d[k] = CastSum(sum);
  }
}

// One output pixel whose window reaches outside the source: the taps
// outside count as the border value.
inline void BorderPixel(const cv::Mat& src, int sx, int sy, const short* w, const uchar* cval,
                        uchar* d) {
  const int cn = src.channels();
  const int width = src.cols;
  const int height = src.rows;
  if (sx >= width || sx + kTaps <= 0 || sy >= height || sy + kTaps <= 0) {
    for (int k = 0; k < cn; ++k) d[k] = cval[k];
    return;
  }
  int x[kTaps], y[kTaps];
  for (int i = 0; i < kTaps; ++i) {
    x[i] = (sx + i >= 0 && sx + i < width) ? (sx + i) * cn : -1;
    y[i] = (sy + i >= 0 && sy + i < height) ? sy + i : -1;
  }
  for (int k = 0; k < cn; ++k) {
    const int cv = cval[k];
    int sum = cv * kCoefScale;
    for (int i = 0; i < kTaps; ++i) {
      if (y[i] < 0) continue;
      const uchar* row = src.ptr<uchar>(y[i]) + k;
      const short* wr = w + i * kTaps;
      for (int j = 0; j < kTaps; ++j) {
        if (x[j] >= 0) sum += (row[x[j]] - cv) * wr[j];
      }
    }
    d[k] = CastSum(sum);
  }
}

#if RECTILUX_X86

// Three-channel windows: each source row of the window is 24 bytes, loaded
// as 16 + 8. Byte shuffles split them into the blue, green and red taps as
// 16-bit lanes, which are multiplied with the row's eight weights, pairs
// summed in 32 bits. Masks: {low 16 bytes, high 8 bytes} per channel; -1
// clears a lane.
alignas(16) const signed char kSplitMasks[6][16] = {
    {0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1},    // blue, low
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 5, -1},  // blue, high
    {1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1},   // green, low
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 3, -1, 6, -1},   // green, high
    {2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1},   // red, low
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 4, -1, 7, -1},   // red, high
};

__attribute__((target("ssse3"))) inline __m128i SplitMask(int i) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitMasks[i]));
}

// Adds up each channel's four partial sums, rounds, saturates and stores
// the three bytes.
__attribute__((target("ssse3"))) inline void StoreBgr(__m128i b, __m128i g, __m128i r, uchar* d) {
  __m128i sums = _mm_hadd_epi32(_mm_hadd_epi32(b, g), _mm_hadd_epi32(r, r));  // b, g, r, r
  sums = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1 << (kCoefBits - 1))), kCoefBits);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums, sums), _mm_setzero_si128());
  const int packed = _mm_cvtsi128_si32(bytes);
  std::memcpy(d, &packed, 3);
}

// One window row per 128-bit register.
__attribute__((target("ssse3"))) void InteriorBgrSsse3(const uchar* s, size_t step, const short* w,
                                                       uchar* d) {
  __m128i acc[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  for (int r = 0; r < kTaps; ++r, s += step) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i wr = _mm_load_si128(reinterpret_cast<const __m128i*>(w + r * kTaps));
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m128i v = _mm_or_si128(_mm_shuffle_epi8(lo, SplitMask(2 * c)),
                                     _mm_shuffle_epi8(hi, SplitMask(2 * c + 1)));
      acc[c] = _mm_add_epi32(acc[c], _mm_madd_epi16(v, wr));
    }
  }
  StoreBgr(acc[0], acc[1], acc[2], d);
}

// Two window rows per 256-bit register.
__attribute__((target("avx2"))) void InteriorBgrAvx2(const uchar* s, size_t step, const short* w,
                                                     uchar* d) {
  __m256i masks[6];
#pragma GCC unroll 6
  for (int i = 0; i < 6; ++i) masks[i] = _mm256_broadcastsi128_si256(SplitMask(i));
  __m256i acc[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  for (int r = 0; r < kTaps; r += 2, s += 2 * step) {
    const uchar* s1 = s + step;
    const __m256i lo = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1)), 1);
    const __m256i hi = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s1 + 16)), 1);
    const __m256i wr = _mm256_load_si256(reinterpret_cast<const __m256i*>(w + r * kTaps));
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m256i v = _mm256_or_si256(_mm256_shuffle_epi8(lo, masks[2 * c]),
                                        _mm256_shuffle_epi8(hi, masks[2 * c + 1]));
      acc[c] = _mm256_add_epi32(acc[c], _mm256_madd_epi16(v, wr));
    }
  }
  __m128i sums[3];
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    sums[c] = _mm_add_epi32(_mm256_castsi256_si128(acc[c]), _mm256_extracti128_si256(acc[c], 1));
  }
  StoreBgr(sums[0], sums[1], sums[2], d);
}

// GCC 12's AVX-512 headers trip its own uninitialised-value warning, and
// 512-bit values draw a note about an old ABI change; neither applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"

// Four window rows per 512-bit register.
__attribute__((target("avx512f,avx512bw"))) void InteriorBgrAvx512(const uchar* s, size_t step,
                                                                   const short* w, uchar* d) {
  __m512i masks[6];
#pragma GCC unroll 6
  for (int i = 0; i < 6; ++i) masks[i] = _mm512_broadcast_i32x4(SplitMask(i));
  __m512i acc[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
  for (int r = 0; r < kTaps; r += 4, s += 4 * step) {
    __m512i lo = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    __m512i hi = _mm512_castsi128_si512(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16)));
    lo = _mm512_inserti32x4(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + step)), 1);
    hi =
        _mm512_inserti32x4(hi, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + step + 16)), 1);
    lo = _mm512_inserti32x4(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * step)), 2);
    hi = _mm512_inserti32x4(
        hi, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 2 * step + 16)), 2);
    lo = _mm512_inserti32x4(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * step)), 3);
    hi = _mm512_inserti32x4(
        hi, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 3 * step + 16)), 3);
    const __m512i wr = _mm512_load_si512(w + r * kTaps);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m512i v = _mm512_or_si512(_mm512_shuffle_epi8(lo, masks[2 * c]),
                                        _mm512_shuffle_epi8(hi, masks[2 * c + 1]));
      acc[c] = _mm512_add_epi32(acc[c], _mm512_madd_epi16(v, wr));
    }
  }
  __m128i sums[3];
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    const __m256i half =
        _mm256_add_epi32(_mm512_castsi512_si256(acc[c]), _mm512_extracti64x4_epi64(acc[c], 1));
    sums[c] = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  }
  StoreBgr(sums[0], sums[1], sums[2], d);
}

#pragma GCC diagnostic pop

#endif  // RECTILUX_X86

using BgrKernel = void (*)(const uchar*, size_t, const short*, uchar*);

std::atomic<int> g_forced_level{-1};

int CpuLevel() {
#if RECTILUX_X86
  static const int level = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                               ? 3
                           : __builtin_cpu_supports("avx2")  ? 2
                           : __builtin_cpu_supports("ssse3") ? 1
                                                             : 0;
  return level;
#else
  return 0;
#endif
}

int KernelLevel() {
  const int forced = g_forced_level.load(std::memory_order_relaxed);
  return forced < 0 ? CpuLevel() : std::min(forced, CpuLevel());
}

BgrKernel ChooseBgrKernel(int level) {
#if RECTILUX_X86
  if (level >= 3) return InteriorBgrAvx512;
  if (level >= 2) return InteriorBgrAvx2;
  if (level >= 1) return InteriorBgrSsse3;
#endif
  (void)level;
  return nullptr;
}

// Source position of one output pixel, as 16-bit whole pixels and the
// 1/32 sub-position index. `x0`, `y0`, `w0` are the projective sums at the
// block's first column; `i` is the column within the block.
inline void MapPixel(const double* m, double x0, double y0, double w0, int i, int* sx, int* sy,
                     int* alpha) {
  double w = w0 + m[6] * i;
  w = w ? kTabSize / w : 0;
  const double fx = std::max(static_cast<double>(INT_MIN),
                             std::min(static_cast<double>(INT_MAX), (x0 + m[0] * i) * w));
  const double fy = std::max(static_cast<double>(INT_MIN),
                             std::min(static_cast<double>(INT_MAX), (y0 + m[3] * i) * w));
  const int x = cvRound(fx);
  const int y = cvRound(fy);
  *sx = cv::saturate_cast<short>(x >> kTabBits);
  *sy = cv::saturate_cast<short>(y >> kTabBits);
  *alpha = (y & (kTabSize - 1)) * kTabSize + (x & (kTabSize - 1));
}

// Positions of the first `n` columns of a block row, see MapPixel.
void MapRowScalar(const double* m, double x0, double y0, double w0, int n, int* sx, int* sy,
                  int* alpha) {
  for (int i = 0; i < n; ++i) MapPixel(m, x0, y0, w0, i, &sx[i], &sy[i], &alpha[i]);
}

#if RECTILUX_X86
// The same four columns at a time. Every lane performs MapPixel's double
// operations in MapPixel's order (no fused multiply-add), and the vector
// minimum, maximum and rounding treat NaN and halves as the scalar code
// does, so the positions are identical.
__attribute__((target("avx2"))) void MapRowAvx2(const double* m, double x0, double y0, double w0,
                                                int n, int* sx, int* sy, int* alpha) {
  const __m256d m0 = _mm256_set1_pd(m[0]);
  const __m256d m3 = _mm256_set1_pd(m[3]);
  const __m256d m6 = _mm256_set1_pd(m[6]);
  const __m256d vx0 = _mm256_set1_pd(x0);
  const __m256d vy0 = _mm256_set1_pd(y0);
  const __m256d vw0 = _mm256_set1_pd(w0);
  const __m256d tab = _mm256_set1_pd(kTabSize);
  const __m256d lo = _mm256_set1_pd(static_cast<double>(INT_MIN));
  const __m256d hi = _mm256_set1_pd(static_cast<double>(INT_MAX));
  const __m128i short_min = _mm_set1_epi32(SHRT_MIN);
  const __m128i short_max = _mm_set1_epi32(SHRT_MAX);
  const __m128i frac = _mm_set1_epi32(kTabSize - 1);
  __m256d idx = _mm256_setr_pd(0, 1, 2, 3);
  int i = 0;
  for (; i + 4 <= n; i += 4, idx = _mm256_add_pd(idx, _mm256_set1_pd(4))) {
    __m256d w = _mm256_add_pd(vw0, _mm256_mul_pd(m6, idx));
    const __m256d nonzero = _mm256_cmp_pd(w, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    w = _mm256_and_pd(_mm256_div_pd(tab, w), nonzero);
    __m256d fx = _mm256_mul_pd(_mm256_add_pd(vx0, _mm256_mul_pd(m0, idx)), w);
    __m256d fy = _mm256_mul_pd(_mm256_add_pd(vy0, _mm256_mul_pd(m3, idx)), w);
    fx = _mm256_max_pd(_mm256_min_pd(fx, hi), lo);
    fy = _mm256_max_pd(_mm256_min_pd(fy, hi), lo);
    const __m128i ix = _mm256_cvtpd_epi32(fx);
    const __m128i iy = _mm256_cvtpd_epi32(fy);
    const __m128i wx =
        _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(ix, kTabBits), short_min), short_max);
    const __m128i wy =
        _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(iy, kTabBits), short_min), short_max);
    const __m128i a =
        _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(iy, frac), kTabBits), _mm_and_si128(ix, frac));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sx + i), wx);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sy + i), wy);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + i), a);
  }
  for (; i < n; ++i) MapPixel(m, x0, y0, w0, i, &sx[i], &sy[i], &alpha[i]);
}
#endif

using MapKernel = void (*)(const double*, double, double, double, int, int*, int*, int*);

class WarpBody : public cv::ParallelLoopBody {
 public:
  WarpBody(const cv::Mat& src, cv::Mat& dst, const double* m, const uchar* cval, int block_width,
           MapKernel map, BgrKernel bgr)
      : src_(src), dst_(dst), m_(m), cval_(cval), block_width_(block_width), map_(map), bgr_(bgr) {}

  void operator()(const cv::Range& rows) const override {
    const WeightTable& table = Table();
    const int cn = src_.channels();
    const size_t step = src_.step;
    const unsigned width1 = static_cast<unsigned>(std::max(src_.cols - 7, 0));
    const unsigned height1 = static_cast<unsigned>(std::max(src_.rows - 7, 0));
    const uchar* base = src_.ptr<uchar>(0);
    int xs[kBlock * kBlock], ys[kBlock * kBlock], alphas[kBlock * kBlock];
    for (int y = rows.start; y < rows.end; ++y) {
      uchar* out = dst_.ptr<uchar>(y);
      for (int bx = 0; bx < dst_.cols; bx += block_width_) {
        const int bw = std::min(block_width_, dst_.cols - bx);
        const double x0 = m_[0] * bx + m_[1] * y + m_[2];
        const double y0 = m_[3] * bx + m_[4] * y + m_[5];
        const double w0 = m_[6] * bx + m_[7] * y + m_[8];
        map_(m_, x0, y0, w0, bw, xs, ys, alphas);
        for (int i = 0; i < bw; ++i) {
          const int sx = xs[i] - 3;
          const int sy = ys[i] - 3;
          const short* w = table.w[alphas[i]];
          uchar* d = out + static_cast<size_t>(bx + i) * cn;
          if (static_cast<unsigned>(sx) < width1 && static_cast<unsigned>(sy) < height1) {
            const uchar* s = base + static_cast<size_t>(sy) * step + static_cast<size_t>(sx) * cn;
            if (bgr_ != nullptr) {
              bgr_(s, step, w, d);
            } else {
              InteriorScalar(s, step, cn, w, d);
            }
          } else {
            BorderPixel(src_, sx, sy, w, cval_, d);
          }
        }
      }
    }
  }

 private:
  const cv::Mat& src_;
  cv::Mat& dst_;
  const double* m_;
  const uchar* cval_;
  int block_width_;
  MapKernel map_;
  BgrKernel bgr_;
};

}  // namespace

bool WarpPerspectiveLanczos(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, cv::Size size,
                            const cv::Scalar& border) {
  if (src.empty() || src.depth() != CV_8U || src.channels() > 4 || size.width < 1 ||
      size.height < 1 || src.cols >= SHRT_MAX || src.rows >= SHRT_MAX || forward.rows != 3 ||
      forward.cols != 3) {
    return false;
  }
  // Without vector instructions the plain loop is slower than the
  // library's own: leave the warp to it (tests still reach the plain loop
  // through ForceKernel).
  if (CpuLevel() == 0) return false;
  double m[9];
  cv::Mat inverse(3, 3, CV_64F, m);
  forward.convertTo(inverse, CV_64F);
  cv::invert(inverse, inverse);
  for (double v : m) {
    if (!std::isfinite(v)) return false;
  }

  const int cn = src.channels();
  uchar cval[4];
  for (int k = 0; k < cn; ++k) cval[k] = cv::saturate_cast<uchar>(border[k & 3]);

  // The block width the library uses for this frame height: it fixes the
  // column at which every position sum starts.
  const int block_height = std::min(kBlock / 2, size.height);
  const int block_width = std::min(kBlock * kBlock / block_height, size.width);

  cv::Mat out(size, src.type());
  const int level = KernelLevel();
  const BgrKernel bgr = cn == 3 ? ChooseBgrKernel(level) : nullptr;
#if RECTILUX_X86
  const MapKernel map = level >= 2 ? MapRowAvx2 : MapRowScalar;
#else
  const MapKernel map = MapRowScalar;
#endif
  const WarpBody body(src, out, m, cval, block_width, map, bgr);
  cv::parallel_for_(cv::Range(0, size.height), body,
                    static_cast<double>(out.total()) / static_cast<double>(1 << 16));
  dst = out;
  return true;
}

namespace detail {

const short* LanczosWeights(int fy, int fx) {
  return Table().w[(fy & (kTabSize - 1)) * kTabSize + (fx & (kTabSize - 1))];
}

const char* KernelName() {
  switch (KernelLevel()) {
    case 3:
      return "avx512";
    case 2:
      return "avx2";
    case 1:
      return "ssse3";
    default:
      return "scalar";
  }
}

void ForceKernel(int level) { g_forced_level.store(level, std::memory_order_relaxed); }

}  // namespace detail

}  // namespace rectilux::correct
