#include "local/kernels.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "local/compute.h"
#include "local/half.h"
#include "local/profile.h"

namespace tirnel::local {

namespace {

// Rows per piece of parallel work, chosen so a piece costs well over a thread hand-off.
constexpr std::size_t ELEMENTS_PER_PIECE = 16384;

std::size_t row_grain(std::size_t width) {
  return std::max<std::size_t>(1, ELEMENTS_PER_PIECE / std::max<std::size_t>(width, 1));
}

// The row-wise loops are compiled for AVX-512, AVX2 and the baseline, picked at load time, so
// the plain C++ runs at the width of the processor it is on.
// ThreadSanitizer instruments the load-time resolvers, which then run before it is set up
// and crash: its builds keep the baseline only.
#if __has_feature(thread_sanitizer)
#define TIRNEL_VECTOR_CLONES
#else
#define TIRNEL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif

// Sixteen floats in the compiler's vector extension: one AVX-512 register in the x86-64-v4
// clone, two or four narrower ones in the others.
typedef float Vector16 __attribute__((vector_size(64)));
constexpr std::size_t VECTOR_FLOATS = sizeof(Vector16) / sizeof(float);

// By reference: a vector passed by value would change the calling convention between clones.
template <class Vector>
inline void load_vector(Vector& vector, const float* x) {
  std::memcpy(&vector, x, sizeof vector);
}
template <class Vector>
inline void store_vector(float* x, const Vector& vector) {
  std::memcpy(x, &vector, sizeof vector);
}

// exp without branches or library calls, so that loops over it vectorise: 2^n · p(r) with
// x = n·ln 2 + r, |r| ≤ ln2/2, p a degree-6 Taylor polynomial (relative error below 2e-7).
// Below the smallest normal float the result is 0, so that exp(−∞) is exactly 0. Selections are
// written as conditional expressions: std::min and std::max return references, which the
// vectoriser sees as branches.
inline float fast_exp(float input) {
  float x = input < -87.0f ? -87.0f : input;
  x = x > 88.0f ? 88.0f : x;
  const float round_magic = 12582912.0f;  // 1.5 · 2^23: adding it rounds to a whole number
  float n = (x * 1.44269504f + round_magic) - round_magic;
  float r = x - n * 0.693145752f - n * 1.42860677e-6f;
  float p = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6 + r * (1.0f / 24 + r * (1.0f / 120 + r * (1.0f / 720))))));
  std::int32_t exponent = (std::int32_t(n) + 127) << 23;
  float result = p * std::bit_cast<float>(exponent);
  return input < -87.0f ? 0.0f : result;
}

// Abramowitz and Stegun 7.1.26 (absolute error below 1.5e-7).
inline float fast_erf(float x) {
  float a = std::fabs(x);
  float t = 1.0f / (1.0f + 0.3275911f * a);
  float poly = t * (0.254829592f + t * (-0.284496736f + t * (1.421413741f + t * (-1.453152027f + t * 1.061405429f))));
  float magnitude = 1.0f - poly * fast_exp(-a * a);
  return std::copysign(magnitude, x);
}

// A sum in 16 independent lanes: without reassociation the compiler cannot vectorise a
// plain running sum, so the lanes make the vector order explicit.
constexpr std::size_t LANES = 16;

inline float lane_sum(const float* x, std::size_t count) {
  float lanes[LANES] = {};
  std::size_t i = 0;
  for (; i + LANES <= count; i += LANES)
    for (std::size_t lane = 0; lane < LANES; ++lane) lanes[lane] += x[i + lane];
  float total = 0.0f;
  for (; i < count; ++i) total += x[i];
  for (float lane : lanes) total += lane;
  return total;
}

inline float lane_dot(const float* a, const float* b, std::size_t count) {
  float lanes[LANES] = {};
  std::size_t i = 0;
  for (; i + LANES <= count; i += LANES)
    for (std::size_t lane = 0; lane < LANES; ++lane) lanes[lane] += a[i + lane] * b[i + lane];
  float total = 0.0f;
  for (; i < count; ++i) total += a[i] * b[i];
  for (float lane : lanes) total += lane;
  return total;
}

// Written with the vector extension: the compiler does not vectorise a running maximum.
inline float lane_max(const float* x, std::size_t count) {
  float largest = -std::numeric_limits<float>::infinity();
  std::size_t i = 0;
  if (count >= VECTOR_FLOATS) {
    Vector16 lanes, next;
    load_vector(lanes, x);
    for (i = VECTOR_FLOATS; i + VECTOR_FLOATS <= count; i += VECTOR_FLOATS) {
      load_vector(next, x + i);
      lanes = next > lanes ? next : lanes;
    }
    for (std::size_t lane = 0; lane < VECTOR_FLOATS; ++lane) largest = std::max(largest, lanes[lane]);
  }
  for (; i < count; ++i) largest = std::max(largest, x[i]);
  return largest;
}

TIRNEL_VECTOR_CLONES void normalise_row(const float* in, std::size_t width, const float* gamma, const float* beta,
                                        float* out) {
  float mean = lane_sum(in, width) / float(width);
  for (std::size_t i = 0; i < width; ++i) out[i] = in[i] - mean;
  float scale = 1.0f / std::sqrt(lane_dot(out, out, width) / float(width) + 1e-5f);
  for (std::size_t j = 0; j < width; ++j) out[j] = out[j] * scale * gamma[j] + beta[j];
}

inline float gelu_of(float x) { return 0.5f * x * (1.0f + fast_erf(x * 0.70710678f)); }

// y[i] = value(p[i], i) for i < count, where p is y itself or does not overlap it. In place the
// loop reads y alone: clang's overlap check takes an equal start for an overlap and would send
// the whole loop to its scalar version.
template <typename Value>
[[gnu::always_inline]] inline void map_into(const float* p, float* y, std::size_t count, Value value) {
  if (p == y) {
    for (std::size_t i = 0; i < count; ++i) y[i] = value(y[i], i);
  } else {
    for (std::size_t i = 0; i < count; ++i) y[i] = value(p[i], i);
  }
}

// Writes what `how` makes of the products p[0 … count) into y. p may be y itself.
TIRNEL_VECTOR_CLONES void finish_range(const float* p, const float* bias, std::size_t count, Output how, float factor,
                                       float* y) {
  switch (how) {
    case Output::store:
      if (bias) {
        map_into(p, y, count, [&](float product, std::size_t i) { return factor * (product + bias[i]); });
      } else if (factor != 1.0f || p != y) {
        map_into(p, y, count, [&](float product, std::size_t) { return factor * product; });
      }
      return;
    case Output::gelu:
      if (bias) {
        map_into(p, y, count, [&](float product, std::size_t i) { return gelu_of(factor * (product + bias[i])); });
      } else {
        map_into(p, y, count, [&](float product, std::size_t) { return gelu_of(factor * product); });
      }
      return;
    case Output::add:
      if (bias) {
        for (std::size_t i = 0; i < count; ++i) y[i] += p[i] + bias[i];
      } else {
        for (std::size_t i = 0; i < count; ++i) y[i] += p[i];
      }
      return;
  }
}

TIRNEL_VECTOR_CLONES void add_range(float* y, const float* x, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) y[i] += x[i];
}

// exp(x − largest) over the first `visible` entries, the rest of the row set to 0; gives the
// sum, so that callers can fold the softmax's division into whatever they do next.
TIRNEL_VECTOR_CLONES float exponentiate_prefix(float* row, std::size_t visible, std::size_t count) {
  float largest = lane_max(row, visible);
  float lanes[LANES] = {};
  std::size_t i = 0;
  for (; i + LANES <= visible; i += LANES) {
    for (std::size_t lane = 0; lane < LANES; ++lane) {
      row[i + lane] = fast_exp(row[i + lane] - largest);
      lanes[lane] += row[i + lane];
    }
  }
  float total = 0.0f;
  for (; i < visible; ++i) {
    row[i] = fast_exp(row[i] - largest);
    total += row[i];
  }
  for (float lane : lanes) total += lane;
  std::fill(row + visible, row + count, 0.0f);
  return total;
}

constexpr std::size_t MATVEC_ROWS_PER_PIECE = 64;
constexpr std::size_t DOT_ROWS = 4;  // rows read side by side, so that their loads overlap
// Columns taken together by the attention's products: four vectors.
constexpr std::size_t PANEL_VECTORS = 4;
constexpr std::size_t PANEL_WIDTH = PANEL_VECTORS * VECTOR_FLOATS;

typedef float Vector8 __attribute__((vector_size(32)));
typedef float Vector4 __attribute__((vector_size(16)));

// Halves added together, so that the sum takes a few vector steps rather than 15 scalar ones.
inline float horizontal_sum(const Vector16& vector) {
  Vector8 eight = __builtin_shufflevector(vector, vector, 0, 1, 2, 3, 4, 5, 6, 7) +
                  __builtin_shufflevector(vector, vector, 8, 9, 10, 11, 12, 13, 14, 15);
  Vector4 four = __builtin_shufflevector(eight, eight, 0, 1, 2, 3) + __builtin_shufflevector(eight, eight, 4, 5, 6, 7);
  return (four[0] + four[2]) + (four[1] + four[3]);
}

// How a matrix-vector product reads its matrix's rows: floats as they are, or half-precision
// values widened to floats as they are loaded (each exactly), with their sums in floats.
struct FloatRows {
  using Element = float;
  [[gnu::always_inline]] static void load(Vector16& vector, const float* row) { load_vector(vector, row); }
  [[gnu::always_inline]] static float value(const float* element) { return *element; }
  [[gnu::always_inline]] static float dot(const float* row, const float* x, std::size_t width) {
    return lane_dot(row, x, width);
  }
};

// Sixteen half-precision values as the conversion instructions take them.
typedef _Float16 Half16 __attribute__((vector_size(32)));

// With the processor's conversion instructions: the compiler widens half-precision vectors
// with F16C's vcvtph2ps, or AVX-512's, in a function compiled for them.
struct ConvertedHalves {
  [[gnu::always_inline]] static void load(Vector16& vector, const std::uint16_t* halves) {
    Half16 packed;
    std::memcpy(&packed, halves, sizeof packed);
    vector = __builtin_convertvector(packed, Vector16);
  }
};

typedef std::uint16_t Bits16 __attribute__((vector_size(32)));
typedef std::uint32_t Words16 __attribute__((vector_size(64)));

// Without them, by integer steps that vectorise on any x86-64: the exponent and mantissa moved
// to a float's places, then the exponent rebased by a product with 2^112, which is exact for
// normal and subnormal values alike; infinities and NaNs get their all-ones exponent by hand.
struct PortableHalves {
  [[gnu::always_inline]] static void load(Vector16& vector, const std::uint16_t* halves) {
    Bits16 packed;
    std::memcpy(&packed, halves, sizeof packed);
    const Words16 bits = __builtin_convertvector(packed, Words16);
    const Words16 magnitude = (bits & 0x7fffu) << 13;
    const Words16 rebased = __builtin_bit_cast(Words16, __builtin_bit_cast(Vector16, magnitude) * 0x1p112f);
    const Words16 widened = (bits & 0x7c00u) == 0x7c00u ? magnitude | 0x7f800000u : rebased;
    vector = __builtin_bit_cast(Vector16, widened | ((bits & 0x8000u) << 16));
  }
};

template <class Halves>
struct HalfRows {
  using Element = std::uint16_t;
  [[gnu::always_inline]] static void load(Vector16& vector, const std::uint16_t* row) { Halves::load(vector, row); }
  [[gnu::always_inline]] static float value(const std::uint16_t* element) { return half_to_float(*element); }
  [[gnu::always_inline]] static float dot(const std::uint16_t* row, const float* x, std::size_t width) {
    Vector16 sums = {}, values, xs;
    std::size_t j = 0;
    for (; j + VECTOR_FLOATS <= width; j += VECTOR_FLOATS) {
      load(values, row + j);
      load_vector(xs, x + j);
      sums += values * xs;
    }
    float total = horizontal_sum(sums);
    for (; j < width; ++j) total += value(row + j) * x[j];
    return total;
  }
};

// y[v · y_stride + r] = Σ_j matrix[r · stride + j] · x[v · width + j] for r < rows, j < width and
// each of the VECTORS rows v of x: the matrix-vector products of a decoder step, bound by
// reading the matrix once however many rows of x there are. Our own rather than OpenBLAS's,
// whose calls from several threads at once meet on a lock of its own.
// While a block of DOT_ROWS rows is read, the same columns of the next block are prefetched, up
// to row `readable_rows` (the end of the caller's piece, at least `rows`). On the output
// projection, one thread, the loop then takes 1.03 times as long as a plain read of it;
// prefetching each row's own next kilobyte took 1.26, and no prefetch 1.13.
// With one row of x, the rows are read one after the other instead, a line a kilobyte ahead
// prefetched, each row's sum taken in the order a block takes it (so a row gets the same number
// whichever piece of the work it falls in): the reads are then one stream, and on a Zen 3 (the
// AVX2 road, huge pages) one thread read the output projection at 14 to 16 GB/s this way against
// 10 to 11 in blocks of four rows. The AVX-512 road was not measured with it.
template <std::size_t VECTORS, class Rows>
[[gnu::always_inline]] inline void dot_rows_of(const typename Rows::Element* matrix, std::size_t stride,
                                               std::size_t rows, std::size_t readable_rows, const float* x,
                                               std::size_t width, float* y, std::size_t y_stride) {
  // A cache line of each row per round, and the prefetch as many bytes ahead for either kind.
  constexpr std::size_t LINE_VALUES = 64 / sizeof(typename Rows::Element);
  constexpr std::size_t LOADS = LINE_VALUES / VECTOR_FLOATS;
  if constexpr (VECTORS == 1) {
    constexpr std::size_t AHEAD = 1024 / sizeof(typename Rows::Element);
    const std::size_t readable = readable_rows * stride;
    for (std::size_t r = 0; r < rows; ++r) {
      const auto* row = matrix + r * stride;
      Vector16 sums = {}, values, xs;
      std::size_t j = 0;
      for (; j + LINE_VALUES <= width; j += LINE_VALUES) {
        if (r * stride + j + AHEAD < readable) __builtin_prefetch(row + j + AHEAD);
        for (std::size_t load = 0; load < LOADS; ++load) {
          Rows::load(values, row + j + load * VECTOR_FLOATS);
          load_vector(xs, x + j + load * VECTOR_FLOATS);
          sums += values * xs;
        }
      }
      float total = horizontal_sum(sums);
      for (; j < width; ++j) total += Rows::value(row + j) * x[j];
      y[r] = total;
    }
    return;
  }
  std::size_t r = 0;
  for (; r + DOT_ROWS <= rows; r += DOT_ROWS) {
    const auto* next_block = matrix + std::min(r + LOADS * DOT_ROWS, readable_rows - DOT_ROWS) * stride;
    Vector16 sums[DOT_ROWS][VECTORS] = {};
    std::size_t j = 0;
    for (; j + LINE_VALUES <= width; j += LINE_VALUES) {
      for (std::size_t q = 0; q < DOT_ROWS; ++q) __builtin_prefetch(next_block + q * stride + j);
      for (std::size_t load = 0; load < LOADS; ++load) {
        const std::size_t column = j + load * VECTOR_FLOATS;
        Vector16 xs[VECTORS], row;
        for (std::size_t v = 0; v < VECTORS; ++v) load_vector(xs[v], x + v * width + column);
        for (std::size_t q = 0; q < DOT_ROWS; ++q) {
          Rows::load(row, matrix + (r + q) * stride + column);
          for (std::size_t v = 0; v < VECTORS; ++v) sums[q][v] += row * xs[v];
        }
      }
    }
    for (std::size_t q = 0; q < DOT_ROWS; ++q) {
      for (std::size_t v = 0; v < VECTORS; ++v) {
        float total = horizontal_sum(sums[q][v]);
        for (std::size_t tail = j; tail < width; ++tail)
          total += Rows::value(matrix + (r + q) * stride + tail) * x[v * width + tail];
        y[v * y_stride + r + q] = total;
      }
    }
  }
  for (; r < rows; ++r)
    for (std::size_t v = 0; v < VECTORS; ++v)
      y[v * y_stride + r] = Rows::dot(matrix + r * stride, x + v * width, width);
}

TIRNEL_VECTOR_CLONES void dot_rows(const float* matrix, std::size_t stride, std::size_t rows, const float* x,
                                   std::size_t width, float* y) {
  dot_rows_of<1, FloatRows>(matrix, stride, rows, rows, x, width, y, 0);
}

// Up to this many rows of x are multiplied as matrix-vector products, each weight read once
// for all of them; more go to OpenBLAS, whose packing then pays for itself.
constexpr std::size_t FEW_ROWS = 4;

template <class Rows>
[[gnu::always_inline]] inline void dot_rows_few_of(const typename Rows::Element* matrix, std::size_t stride,
                                                   std::size_t rows, std::size_t readable_rows, const float* x,
                                                   std::size_t vectors, std::size_t width, float* y,
                                                   std::size_t y_stride) {
  switch (vectors) {
    case 1: return dot_rows_of<1, Rows>(matrix, stride, rows, readable_rows, x, width, y, y_stride);
    case 2: return dot_rows_of<2, Rows>(matrix, stride, rows, readable_rows, x, width, y, y_stride);
    case 3: return dot_rows_of<3, Rows>(matrix, stride, rows, readable_rows, x, width, y, y_stride);
    default: return dot_rows_of<FEW_ROWS, Rows>(matrix, stride, rows, readable_rows, x, width, y, y_stride);
  }
}

TIRNEL_VECTOR_CLONES void dot_rows_few(const float* matrix, std::size_t stride, std::size_t rows,
                                       std::size_t readable_rows, const float* x, std::size_t vectors,
                                       std::size_t width, float* y, std::size_t y_stride) {
  dot_rows_few_of<FloatRows>(matrix, stride, rows, readable_rows, x, vectors, width, y, y_stride);
}

template <class Halves>
[[gnu::always_inline]] inline void widen_of(const std::uint16_t* halves, std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + VECTOR_FLOATS <= count; i += VECTOR_FLOATS) {
    Vector16 values;
    Halves::load(values, halves + i);
    store_vector(out + i, values);
  }
  for (; i < count; ++i) out[i] = half_to_float(halves[i]);
}

// Query rows of a block of the attention.
constexpr std::size_t BLOCK_ROWS = 6;

// out[BLOCK_ROWS × PANEL_WIDTH] (rows `out_stride` apart) = a[BLOCK_ROWS × depth] (rows `a_stride`
// apart) · panel[depth × PANEL_WIDTH] (contiguous), added to what out holds when `add` is set:
// the attention's products without packing. The panel's columns are taken a slice of VECTORS
// vectors at a time, so that the slice's BLOCK_ROWS × VECTORS sums, its row of the panel and a
// factor fit in the registers: a block of more sums than registers is stored and loaded again at
// every step. Each sum adds its terms in order, so that a product taken in parts of its depth,
// each added to the one before, gives the same numbers as in one call.
template <class Vector, std::size_t VECTORS>
[[gnu::always_inline]] inline void multiply_panel_of(const float* a, std::size_t a_stride, const float* panel,
                                                     std::size_t depth, float* out, std::size_t out_stride, bool add) {
  constexpr std::size_t FLOATS = sizeof(Vector) / sizeof(float);
  constexpr std::size_t SLICE = VECTORS * FLOATS;
  static_assert(PANEL_WIDTH % SLICE == 0);
  for (std::size_t slice = 0; slice < PANEL_WIDTH; slice += SLICE) {
    Vector sums[BLOCK_ROWS][VECTORS] = {};
    if (add) {
      for (std::size_t r = 0; r < BLOCK_ROWS; ++r)
        for (std::size_t w = 0; w < VECTORS; ++w) load_vector(sums[r][w], out + r * out_stride + slice + w * FLOATS);
    }
    for (std::size_t i = 0; i < depth; ++i) {
      // Loads and stores one vector at a time, so that the sums stay in registers.
      Vector row[VECTORS];
      for (std::size_t w = 0; w < VECTORS; ++w) load_vector(row[w], panel + i * PANEL_WIDTH + slice + w * FLOATS);
      for (std::size_t r = 0; r < BLOCK_ROWS; ++r) {
        const float factor = a[r * a_stride + i];
        for (std::size_t w = 0; w < VECTORS; ++w) sums[r][w] += factor * row[w];
      }
    }
    for (std::size_t r = 0; r < BLOCK_ROWS; ++r) {
      for (std::size_t w = 0; w < VECTORS; ++w) store_vector(out + r * out_stride + slice + w * FLOATS, sums[r][w]);
    }
  }
}

// The kernels chosen at run time, once for each set of instructions: the half-precision reads,
// whose portable version is other code, not the same code compiled for fewer instructions, and
// the attention's products, whose block of sums is sized for the set's registers.
struct Kernels {
  void (*dot_rows_few)(const std::uint16_t* matrix, std::size_t stride, std::size_t rows, std::size_t readable_rows,
                       const float* x, std::size_t vectors, std::size_t width, float* y, std::size_t y_stride);
  void (*widen)(const std::uint16_t* halves, std::size_t count, float* out);
  void (*multiply_panel)(const float* a, std::size_t a_stride, const float* panel, std::size_t depth, float* out,
                         std::size_t out_stride, bool add);
  // How the attention reads a head's keys and values (below): for this many blocks of query
  // rows at once, its values this many keys at a time through every block in turn.
  std::size_t blocks_together;
  std::size_t keys_together;
};

// The kernels of one set, compiled for its instructions: VECTORS vectors of PANEL_VECTOR in a
// slice of the attention's panel.
#define TIRNEL_KERNELS(NAME, TARGET, HALVES, PANEL_VECTOR, VECTORS)                                                \
  TARGET void dot_half_rows_##NAME(const std::uint16_t* matrix, std::size_t stride, std::size_t rows,              \
                                   std::size_t readable_rows, const float* x, std::size_t vectors,                 \
                                   std::size_t width, float* y, std::size_t y_stride) {                            \
    dot_rows_few_of<HalfRows<HALVES>>(matrix, stride, rows, readable_rows, x, vectors, width, y, y_stride);        \
  }                                                                                                                \
  TARGET void widen_##NAME(const std::uint16_t* halves, std::size_t count, float* out) {                           \
    widen_of<HALVES>(halves, count, out);                                                                          \
  }                                                                                                                \
  TARGET void multiply_panel_##NAME(const float* a, std::size_t a_stride, const float* panel, std::size_t depth,   \
                                    float* out, std::size_t out_stride, bool add) {                                \
    multiply_panel_of<PANEL_VECTOR, VECTORS>(a, a_stride, panel, depth, out, out_stride, add);                     \
  }

// AVX-512's 32 registers hold 6 × 4 sums and a row of four; AVX2's 16 hold 6 × 2 and a row of
// two, as the baseline's 16 do at half their width (with a register for each product, which
// it cannot add as it multiplies).
TIRNEL_KERNELS(avx512, __attribute__((target("arch=x86-64-v4"), min_vector_width(512))), ConvertedHalves, Vector16, 4)
TIRNEL_KERNELS(avx2, __attribute__((target("arch=x86-64-v3"))), ConvertedHalves, Vector8, 2)
TIRNEL_KERNELS(portable, , PortableHalves, Vector4, 2)

// A head's keys and values as panels, 780 KB for 1,500 keys of 64 dimensions, outgrow the
// second-level cache of many AVX2 processors (512 KB on AMD's of the last years): read again
// from the third for every block of six rows, they held the AVX2 products to 0.8 of their rate
// on data in cache. Four blocks share each read, and their products with the values go through
// 256 keys (64 KB of values) at a time. The AVX-512 road reads them for each block, as measured
// on its processors, whose second-level caches of 1 MB or more hold them.
constexpr Kernels KERNELS[] = {
    {dot_half_rows_portable, widen_portable, multiply_panel_portable, 4, 256},  // HalfInstructions::portable
    {dot_half_rows_avx2, widen_avx2, multiply_panel_avx2, 4, 256},              // HalfInstructions::avx2
    {dot_half_rows_avx512, widen_avx512, multiply_panel_avx512, 1, SIZE_MAX},   // HalfInstructions::avx512
};

bool processor_has(HalfInstructions instructions) {
  __builtin_cpu_init();
  switch (instructions) {
    case HalfInstructions::portable: return true;
    case HalfInstructions::avx2: return __builtin_cpu_supports("x86-64-v3");
    case HalfInstructions::avx512: return __builtin_cpu_supports("x86-64-v4");
  }
  return false;
}

HalfInstructions widest_half_instructions() {
  for (HalfInstructions instructions : {HalfInstructions::avx512, HalfInstructions::avx2}) {
    if (processor_has(instructions)) return instructions;
  }
  return HalfInstructions::portable;
}

std::atomic<HalfInstructions> chosen_half_instructions{widest_half_instructions()};

const Kernels& kernels() { return KERNELS[std::size_t(chosen_half_instructions.load())]; }

// out[j] = factor · Σ_r weights[r] · matrix[r · stride + j] for j < width, r < rows.
TIRNEL_VECTOR_CLONES void weighted_row_sum(const float* matrix, std::size_t stride, std::size_t rows,
                                           const float* weights, float factor, std::size_t width, float* out) {
  std::size_t j = 0;
  for (; j + PANEL_WIDTH <= width; j += PANEL_WIDTH) {
    Vector16 sums[PANEL_VECTORS] = {}, row;
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t w = 0; w < PANEL_VECTORS; ++w) {
        load_vector(row, matrix + r * stride + j + w * VECTOR_FLOATS);
        sums[w] += weights[r] * row;
      }
    }
    for (std::size_t w = 0; w < PANEL_VECTORS; ++w) store_vector(out + j + w * VECTOR_FLOATS, factor * sums[w]);
  }
  for (; j < width; ++j) {
    float sum = 0.0f;
    for (std::size_t r = 0; r < rows; ++r) sum += weights[r] * matrix[r * stride + j];
    out[j] = factor * sum;
  }
}



}  // namespace

namespace {

// The matrix-vector products: blocks of output rows on the pool keep every processor reading,
// even when the system holds one of our threads back. Each block's products are finished in
// chunks small enough to stay in the first-level cache.
constexpr std::size_t FINISH_CHUNK = 64;

// Output rows [begin, end) of `product` for the `rows` rows of x.
void few_rows_block(const float* x, std::size_t rows, const Product& product, std::size_t begin, std::size_t end) {
  const std::size_t out = product.weight->shape[0];
  const std::size_t in = product.weight->shape[1];
  float products[FEW_ROWS * FINISH_CHUNK];
  for (std::size_t first = begin; first < end; first += FINISH_CHUNK) {
    const std::size_t count = std::min(FINISH_CHUNK, end - first);
    if (product.weight->half()) {
      kernels().dot_rows_few(product.weight->halves + first * in, in, count, end - first, x, rows, in, products,
                             FINISH_CHUNK);
    } else {
      dot_rows_few(product.weight->data + first * in, in, count, end - first, x, rows, in, products, FINISH_CHUNK);
    }
    for (std::size_t row = 0; row < rows; ++row) {
      finish_range(products + row * FINISH_CHUNK, product.bias ? product.bias->data + first : nullptr, count,
                   product.output.how, product.output.scale, product.y + row * out + first);
    }
  }
}

void few_rows_products(const float* x, std::size_t rows, std::span<const Product> products) {
  std::size_t total = 0;
  for (const Product& product : products) total += product.weight->shape[0];
  // The products' output rows one after the other; a block that spans two is split.
  parallel_for(total, MATVEC_ROWS_PER_PIECE, [&](std::size_t begin, std::size_t end) {
    std::size_t offset = 0;
    for (const Product& product : products) {
      const std::size_t out = product.weight->shape[0];
      const std::size_t first = std::max(begin, offset), last = std::min(end, offset + out);
      if (first < last) few_rows_block(x, rows, product, first - offset, last - offset);
      offset += out;
    }
  });
}

// How a matrix product is cut into tiles of the output for the pool: each tile is one
// single-threaded OpenBLAS call, which packs the tile's rows of x and of the weight for itself,
// so tiles are kept near square (the least packed twice for their work), one per thread: each
// further cut packs rows of x and of the weight once more, and on an idle machine two tiles per
// thread took 8% longer on 4 threads than one (level on 8).
constexpr std::size_t TILES_PER_THREAD = 1;
constexpr std::size_t TILE_ROW_STEP = 16;
constexpr std::size_t TILE_COLUMN_STEP = 64;

struct Tiling {
  std::size_t rows = 0, columns = 0;  // of one tile
  std::size_t down = 1, across = 1;   // tiles

  std::size_t tiles() const { return down * across; }
};

std::size_t round_up(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

Tiling tiling_for(std::size_t m, std::size_t n, unsigned threads) {
  const std::size_t wanted = TILES_PER_THREAD * threads;
  Tiling best{m, n, 1, 1};
  if (threads <= 1) return best;
  double best_cost = 1e300;
  for (std::size_t across = 1; across <= wanted; ++across) {
    const std::size_t columns = std::min(n, round_up((n + across - 1) / across, TILE_COLUMN_STEP));
    const std::size_t down_wanted = (wanted + across - 1) / across;
    const std::size_t rows = std::min(m, round_up((m + down_wanted - 1) / down_wanted, TILE_ROW_STEP));
    Tiling tiling{rows, columns, (m + rows - 1) / rows, (n + columns - 1) / columns};
    // Packing per unit of work, and a penalty for leaving threads without a tile.
    double cost = 1.0 / double(rows) + 1.0 / double(columns);
    if (tiling.tiles() < threads) cost *= double(threads) / double(tiling.tiles());
    if (cost < best_cost) {
      best_cost = cost;
      best = tiling;
    }
  }
  return best;
}

void product_tile(const float* x, std::size_t rows, const Product& product, const Tiling& tiling, std::size_t tile) {
  const std::size_t out = product.weight->shape[0];
  const std::size_t in = product.weight->shape[1];
  const std::size_t first_row = (tile / tiling.across) * tiling.rows;
  const std::size_t first_column = (tile % tiling.across) * tiling.columns;
  const std::size_t tile_rows = std::min(tiling.rows, rows - first_row);
  const std::size_t columns = std::min(tiling.columns, out - first_column);
  // A residual branch is added by the product itself; the rest is finished from y in place.
  const bool adding = product.output.how == Output::add;
  const ProductOutput finish = adding ? ProductOutput{Output::store, 1.0f} : product.output;
  float* corner = product.y + first_row * out + first_column;
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(tile_rows), int(columns), int(in), 1.0f,
              x + first_row * in, int(in), product.weight->data + first_column * in, int(in), adding ? 1.0f : 0.0f,
              corner, int(out));
  for (std::size_t row = 0; row < tile_rows; ++row) {
    finish_range(corner + row * out, product.bias ? product.bias->data + first_column : nullptr, columns, finish.how,
                 finish.scale, corner + row * out);
  }
}

// OpenBLAS multiplies floats: the half-precision weights of a product of many rows are widened
// for it first, once per call, into memory the calling thread keeps between calls (the same
// values, so the product is the same). A weight widened is then read from cache by the tiles.
std::vector<Product> with_widened_weights(std::span<const Product> products, std::vector<Tensor>& widened) {
  thread_local std::vector<float> kept_floats;
  std::vector<const Tensor*> halves;  // laid out one after the other in kept_floats
  std::size_t floats = 0;
  for (const Product& product : products) {
    if (!product.weight->half()) continue;
    halves.push_back(product.weight);
    floats += product.weight->size();
  }
  if (halves.empty()) return {products.begin(), products.end()};
  kept_floats.resize(std::max(kept_floats.size(), floats));
  float* room = kept_floats.data();  // the pool's threads see this thread's buffer through it
  // All of them in one piece of parallel work; a piece that spans two weights is split.
  parallel_for(floats, ELEMENTS_PER_PIECE, [&](std::size_t begin, std::size_t end) {
    std::size_t offset = 0;
    for (const Tensor* weight : halves) {
      const std::size_t first = std::max(begin, offset), last = std::min(end, offset + weight->size());
      if (first < last) kernels().widen(weight->halves + (first - offset), last - first, room + first);
      offset += weight->size();
    }
  });
  std::vector<Product> widened_products(products.begin(), products.end());
  widened.reserve(halves.size());
  for (Product& product : widened_products) {
    if (!product.weight->half()) continue;
    widened.push_back(Tensor{product.weight->shape, room, nullptr});
    product.weight = &widened.back();
    room += product.weight->size();
  }
  return widened_products;
}

void tiled_products(const float* x, std::size_t rows, std::span<const Product> half_or_single) {
  std::vector<Tensor> widened;
  const std::vector<Product> products = with_widened_weights(half_or_single, widened);
  std::vector<Tiling> tilings;
  std::size_t total = 0;
  for (const Product& product : products) {
    tilings.push_back(tiling_for(rows, product.weight->shape[0], compute_threads()));
    total += tilings.back().tiles();
  }
  parallel_for(total, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t tile = begin; tile < end; ++tile) {
      std::size_t index = 0, local = tile;
      while (local >= tilings[index].tiles()) local -= tilings[index++].tiles();
      product_tile(x, rows, products[index], tilings[index], local);
    }
  });
}

}  // namespace

void linear(const float* x, std::size_t rows, std::span<const Product> products) {
  OperationScope timed(Operation::products);
  if (rows <= FEW_ROWS) {
    few_rows_products(x, rows, products);
  } else {
    tiled_products(x, rows, products);
  }
}

void linear(const float* x, std::size_t rows, const Tensor& weight, const Tensor* bias, float* y,
            ProductOutput output) {
  const Product product{&weight, bias, y, output};
  linear(x, rows, std::span(&product, 1));
}

void row_values(const Tensor& matrix, std::size_t row, float* out) {
  const std::size_t width = matrix.shape[1];
  if (matrix.half()) {
    kernels().widen(matrix.halves + row * width, width, out);
  } else {
    std::copy_n(matrix.data + row * width, width, out);
  }
}

std::vector<HalfInstructions> available_half_instructions() {
  std::vector<HalfInstructions> available;
  for (HalfInstructions instructions : {HalfInstructions::portable, HalfInstructions::avx2, HalfInstructions::avx512})
    if (processor_has(instructions)) available.push_back(instructions);
  return available;
}

HalfInstructions half_instructions() { return chosen_half_instructions.load(); }

bool use_half_instructions(HalfInstructions instructions) {
  if (!processor_has(instructions)) return false;
  chosen_half_instructions.store(instructions);
  return true;
}

void layer_norm(const float* x, std::size_t rows, std::size_t width, const Tensor& gamma, const Tensor& beta,
                float* y) {
  OperationScope timed(Operation::layer_norms);
  parallel_for(rows, row_grain(width), [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row)
      normalise_row(x + row * width, width, gamma.data, beta.data, y + row * width);
  });
}

void add_into(float* y, const float* x, std::size_t count) {
  OperationScope timed(Operation::element_wise);
  parallel_for(count, ELEMENTS_PER_PIECE, [&](std::size_t begin, std::size_t end) {
    add_range(y + begin, x + begin, end - begin);
  });
}

void softmax(float* row, std::size_t count) {
  const float total = exponentiate_prefix(row, count, count);
  finish_range(row, nullptr, count, Output::store, 1.0f / total, row);
}

namespace {

// One query against one head's keys and values: the decoder's step, where a whole matrix
// product would be a matrix-vector product with a thread hand-off per head. Both products are
// matrix-vector products over the head's rows.
void attend_one(const float* q, const float* k, const float* v, std::size_t kv_rows, std::size_t visible,
                std::size_t dim, std::size_t stride, float* scores, float* out) {
  PieceTimer timer;
  dot_rows(k, stride, visible, q, dim, scores);
  float total = timer.softmax([&] { return exponentiate_prefix(scores, visible, kv_rows); });
  weighted_row_sum(v, stride, visible, scores, 1.0f / total, dim, out);
}

}  // namespace

void attention(const float* q, std::size_t q_rows, const float* k, const float* v, std::size_t kv_rows,
               const AttentionShape& shape, bool causal, std::size_t first_position, float* out) {
  OperationScope timed(Operation::attention);
  const std::size_t width = shape.heads * shape.head_dim;
  const HeadLayout& kv = shape.keys_values;
  if (q_rows == 1) {
    std::vector<float> scores(shape.heads * kv_rows);
    std::size_t visible = causal ? std::min(kv_rows, first_position + 1) : kv_rows;
    std::size_t head_grain = (ELEMENTS_PER_PIECE + visible * shape.head_dim - 1) / (visible * shape.head_dim);
    parallel_for(shape.heads, head_grain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t head = begin; head < end; ++head) {
        attend_one(q + head * shape.queries.head_step, k + head * kv.head_step, v + head * kv.head_step, kv_rows,
                   visible, shape.head_dim, kv.row_stride, scores.data() + head * kv_rows, out + head * shape.head_dim);
      }
    });
    return;
  }
  // Blocks of BLOCK_ROWS query rows of one head, a few together (Kernels::blocks_together),
  // against panels of its keys and values, each group's scores held in cache from its first
  // product to its second. The panels are copied once per call, so no product packs its operands
  // again; the softmax's division is applied to the head_dim outputs of a row rather than to its
  // kv_rows weights.
  const std::size_t dim = shape.head_dim;
  const std::size_t key_panels = (kv_rows + PANEL_WIDTH - 1) / PANEL_WIDTH;
  const std::size_t value_panels = (dim + PANEL_WIDTH - 1) / PANEL_WIDTH;
  const std::size_t padded_keys = key_panels * PANEL_WIDTH;
  const std::size_t head_panels = key_panels * dim * PANEL_WIDTH + value_panels * kv_rows * PANEL_WIDTH;
  // Kept by the calling thread between calls: fresh pages for every layer's panels cost more
  // than copying into them.
  thread_local std::vector<float> kept_panels;
  // From a cache line's start, so that no load of a panel's row spans two lines.
  constexpr std::size_t LINE = 64;
  const std::size_t panel_bytes = shape.heads * head_panels * sizeof(float);
  kept_panels.resize(std::max(kept_panels.size(), (panel_bytes + LINE) / sizeof(float)));
  void* start = kept_panels.data();
  std::size_t room = kept_panels.size() * sizeof(float);
  // The pool's threads see this thread's buffer through it.
  float* panels = static_cast<float*>(std::align(LINE, panel_bytes, start, room));
  std::optional<OperationScope> copying(Operation::copies);
  parallel_for(shape.heads, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t head = begin; head < end; ++head) {
      float* keys = panels + head * head_panels;
      float* values = keys + key_panels * dim * PANEL_WIDTH;
      // Keys past the last one and dimensions past the last one are zeros.
      for (std::size_t row = 0; row < padded_keys; ++row) {
        float* key_column = keys + (row / PANEL_WIDTH) * dim * PANEL_WIDTH + row % PANEL_WIDTH;
        for (std::size_t j = 0; j < dim; ++j)
          key_column[j * PANEL_WIDTH] = row < kv_rows ? k[head * kv.head_step + row * kv.row_stride + j] : 0.0f;
      }
      for (std::size_t row = 0; row < kv_rows; ++row) {
        const float* value = v + head * kv.head_step + row * kv.row_stride;
        for (std::size_t j = 0; j < value_panels * PANEL_WIDTH; ++j)
          values[(j / PANEL_WIDTH) * kv_rows * PANEL_WIDTH + row * PANEL_WIDTH + j % PANEL_WIDTH] =
              j < dim ? value[j] : 0.0f;
      }
    }
  });
  copying.reset();

  // Every block of a group is multiplied by a key panel, and by a stretch of a value panel,
  // before the next is read.
  const Kernels& chosen = kernels();
  const std::size_t group_rows = chosen.blocks_together * BLOCK_ROWS;
  const std::size_t groups = (q_rows + group_rows - 1) / group_rows;
  parallel_for(shape.heads * groups, 1, [&](std::size_t begin, std::size_t end) {
    PieceTimer timer;
    std::vector<float> queries(group_rows * dim), scores(group_rows * padded_keys), mixed(group_rows * PANEL_WIDTH),
        totals(group_rows);
    std::vector<std::size_t> depths(chosen.blocks_together);  // keys any row of a block sees
    for (std::size_t task = begin; task < end; ++task) {
      const std::size_t head = task / groups;
      const std::size_t first_row = (task % groups) * group_rows;
      const std::size_t rows = std::min(group_rows, q_rows - first_row);
      const std::size_t blocks = (rows + BLOCK_ROWS - 1) / BLOCK_ROWS;
      const float* keys = panels + head * head_panels;
      const float* values = keys + key_panels * dim * PANEL_WIDTH;
      // Rows past the last query are zeros; their results are not used.
      std::fill(queries.begin(), queries.end(), 0.0f);
      for (std::size_t row = 0; row < rows; ++row) {
        std::copy_n(q + head * shape.queries.head_step + (first_row + row) * shape.queries.row_stride, dim,
                    queries.data() + row * dim);
      }
      for (std::size_t panel = 0; panel < key_panels; ++panel) {
        for (std::size_t block = 0; block < blocks; ++block) {
          chosen.multiply_panel(queries.data() + block * BLOCK_ROWS * dim, dim, keys + panel * dim * PANEL_WIDTH, dim,
                                scores.data() + block * BLOCK_ROWS * padded_keys + panel * PANEL_WIDTH, padded_keys,
                                false);
        }
      }
      std::fill(depths.begin(), depths.end(), 0);
      std::size_t depth = 0;  // keys any row of the group sees
      for (std::size_t row = 0; row < rows; ++row) {
        std::size_t position = first_position + first_row + row;
        std::size_t visible = causal ? std::min(kv_rows, position + 1) : kv_rows;
        totals[row] =
            timer.softmax([&] { return exponentiate_prefix(scores.data() + row * padded_keys, visible, padded_keys); });
        depths[row / BLOCK_ROWS] = std::max(depths[row / BLOCK_ROWS], visible);
        depth = std::max(depth, visible);
      }
      for (std::size_t panel = 0; panel < value_panels; ++panel) {
        const float* value_panel = values + panel * kv_rows * PANEL_WIDTH;
        for (std::size_t first_key = 0; first_key < depth; first_key += chosen.keys_together) {
          for (std::size_t block = 0; block < blocks; ++block) {
            if (first_key >= depths[block]) continue;
            chosen.multiply_panel(scores.data() + block * BLOCK_ROWS * padded_keys + first_key, padded_keys,
                                  value_panel + first_key * PANEL_WIDTH,
                                  std::min(chosen.keys_together, depths[block] - first_key),
                                  mixed.data() + block * BLOCK_ROWS * PANEL_WIDTH, PANEL_WIDTH, first_key > 0);
          }
        }
        const std::size_t columns = std::min(PANEL_WIDTH, dim - panel * PANEL_WIDTH);
        for (std::size_t row = 0; row < rows; ++row) {
          float* target = out + (first_row + row) * width + head * dim + panel * PANEL_WIDTH;
          for (std::size_t j = 0; j < columns; ++j) target[j] = mixed[row * PANEL_WIDTH + j] / totals[row];
        }
      }
    }
  });
}

}  // namespace tirnel::local
