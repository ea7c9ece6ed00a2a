#include "local/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "local/compute.h"
#include "local/half.h"
#include "support/random_weights.h"

namespace tirnel::local {
namespace {

struct AttentionCase {
  const char* what;
  std::size_t q_rows, kv_rows, heads, head_dim;
  bool causal;
  std::size_t first_position;
  bool head_major_kv;  // keys and values laid out head after head, as in the decoder's caches
};

float element(const float* data, const HeadLayout& layout, std::size_t head, std::size_t row, std::size_t j) {
  return data[head * layout.head_step + row * layout.row_stride + j];
}

// Attention written out plainly in double precision.
std::vector<double> reference_attention(const std::vector<float>& q, const std::vector<float>& k,
                                        const std::vector<float>& v, const AttentionCase& c,
                                        const AttentionShape& shape) {
  std::vector<double> out(c.q_rows * c.heads * c.head_dim);
  for (std::size_t h = 0; h < c.heads; ++h) {
    for (std::size_t i = 0; i < c.q_rows; ++i) {
      std::size_t visible = c.causal ? std::min(c.kv_rows, c.first_position + i + 1) : c.kv_rows;
      std::vector<double> weights(visible);
      double largest = -1e300, sum = 0;
      for (std::size_t r = 0; r < visible; ++r) {
        for (std::size_t j = 0; j < c.head_dim; ++j)
          weights[r] +=
              double(element(q.data(), shape.queries, h, i, j)) * element(k.data(), shape.keys_values, h, r, j);
        largest = std::max(largest, weights[r]);
      }
      for (double& w : weights) sum += (w = std::exp(w - largest));
      for (std::size_t r = 0; r < visible; ++r)
        for (std::size_t j = 0; j < c.head_dim; ++j)
          out[i * c.heads * c.head_dim + h * c.head_dim + j] +=
              weights[r] / sum * element(v.data(), shape.keys_values, h, r, j);
    }
  }
  return out;
}

// Runs `c` through attention() on random inputs and holds it to reference_attention.
void expect_plain_attention(const AttentionCase& c, std::mt19937& generator, const std::string& where) {
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  const std::size_t width = c.heads * c.head_dim;
  AttentionShape shape{
      c.heads,
      c.head_dim,
      {c.head_dim, width},
      c.head_major_kv ? HeadLayout{c.kv_rows * c.head_dim, c.head_dim} : HeadLayout{c.head_dim, width}};
  std::vector<float> q(c.q_rows * width), k(c.kv_rows * width), v(c.kv_rows * width), out(c.q_rows * width);
  for (auto* values : {&q, &k, &v})
    for (float& x : *values) x = value(generator);
  attention(q.data(), c.q_rows, k.data(), v.data(), c.kv_rows, shape, c.causal, c.first_position, out.data());
  std::vector<double> expected = reference_attention(q, k, v, c, shape);
  double worst = 0;
  for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - expected[i]));
  // Single-precision rounding grows with the width of the dot products.
  const double tolerance = 1e-5 * double(std::max<std::size_t>(1, c.head_dim / 32));
  EXPECT_LT(worst, tolerance) << c.what << where;
}

TEST(Attention, MatchesAPlainComputationOnEveryPath) {
  const AttentionCase cases[] = {
      {"encoder, several blocks of query rows", 300, 300, 2, 8, false, 0, false},
      {"prompt, causal over several blocks", 260, 260, 3, 8, true, 0, false},
      {"step, causal, last position", 1, 40, 3, 16, true, 39, true},
      {"step over audio, odd head width", 1, 200, 4, 20, false, 0, true},
      {"rows after a cached prefix", 5, 45, 2, 8, true, 40, true},
      {"step over many frames, full-width heads", 1, 203, 3, 64, false, 0, true},
      {"step, heads wider than one block of columns", 1, 50, 2, 72, true, 49, true},
      {"heads wider than one panel", 13, 130, 2, 72, false, 0, false},
      {"keys filling whole panels, causal", 12, 128, 2, 64, true, 116, true},
  };
  std::mt19937 generator(3);
  for (unsigned threads : {1u, 4u}) {
    set_compute_threads(threads);
    for (const AttentionCase& c : cases) expect_plain_attention(c, generator, " on " + std::to_string(threads) + " threads");
  }
  set_compute_threads(0);
}

double gelu_reference(double x) { return 0.5 * x * (1 + std::erf(x / std::sqrt(2.0))); }

TEST(Linear, MatchesAPlainProductOnEveryPathAndOutput) {
  struct Case {
    const char* what;
    std::size_t rows, out, in;
    bool bias;
  };
  const Case cases[] = {
      {"matrix-vector, ragged rows and width, several pieces", 1, 203, 37, true},
      {"matrix-vector, no bias", 1, 130, 64, false},
      {"matrix-vector, one output", 1, 1, 5, true},
      {"two rows read together", 2, 150, 70, true},
      {"three rows read together", 3, 20, 10, true},
      {"four rows read together, no bias", 4, 67, 19, false},
      {"matrix product, a few tiles", 5, 20, 10, true},
      {"matrix product, ragged tiles both ways", 77, 203, 33, true},
      {"matrix product, tall", 300, 70, 16, false},
  };
  struct Mode {
    const char* what;
    ProductOutput output;
  };
  const Mode modes[] = {
      {"store", {Output::store, 1.0f}},
      {"store scaled", {Output::store, 0.125f}},
      {"gelu", {Output::gelu, 1.0f}},
      {"add", {Output::add, 1.0f}},
  };
  std::mt19937 generator(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (unsigned threads : {1u, 3u, 8u}) {
    set_compute_threads(threads);
    for (const Case& c : cases) {
      for (const Mode& mode : modes) {
        std::vector<float> x(c.rows * c.in), w(c.out * c.in), b(c.out), y(c.rows * c.out);
        for (auto* values : {&x, &w, &b, &y})
          for (float& v : *values) v = value(generator);
        const std::vector<float> before = y;
        Tensor weight{{c.out, c.in}, w.data(), nullptr};
        Tensor bias{{c.out}, b.data(), nullptr};
        linear(x.data(), c.rows, weight, c.bias ? &bias : nullptr, y.data(), mode.output);
        double worst = 0;
        for (std::size_t r = 0; r < c.rows; ++r) {
          for (std::size_t o = 0; o < c.out; ++o) {
            double p = c.bias ? b[o] : 0.0;
            for (std::size_t i = 0; i < c.in; ++i) p += double(x[r * c.in + i]) * w[o * c.in + i];
            p *= mode.output.scale;
            double expected = mode.output.how == Output::gelu  ? gelu_reference(p)
                              : mode.output.how == Output::add ? before[r * c.out + o] + p
                                                               : p;
            worst = std::max(worst, std::fabs(y[r * c.out + o] - expected));
          }
        }
        EXPECT_LT(worst, 1e-5) << c.what << ", " << mode.what << ", on " << threads << " threads";
      }
    }
  }
  set_compute_threads(0);
}

TEST(Linear, SeveralProductsOfOneInputMatchTheirOwnCalls) {
  // Outputs of odd sizes, so that blocks of rows and tiles fall across the products' borders.
  const std::size_t outs[] = {37, 130, 64};
  const std::size_t in = 29;
  std::mt19937 generator(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<std::vector<float>> weights, biases;
  for (std::size_t out : outs) {
    weights.emplace_back(out * in);
    biases.emplace_back(out);
    for (float& v : weights.back()) v = value(generator);
    for (float& v : biases.back()) v = value(generator);
  }
  std::vector<Tensor> weight_tensors, bias_tensors;
  for (std::size_t i = 0; i < std::size(outs); ++i) {
    weight_tensors.push_back({{outs[i], in}, weights[i].data(), nullptr});
    bias_tensors.push_back({{outs[i]}, biases[i].data(), nullptr});
  }
  const ProductOutput outputs[] = {{Output::store, 0.5f}, {Output::gelu, 1.0f}, {Output::add, 1.0f}};
  for (unsigned threads : {1u, 3u, 8u}) {
    set_compute_threads(threads);
    for (std::size_t rows : {1u, 3u, 40u}) {
      std::vector<float> x(rows * in);
      for (float& v : x) v = value(generator);
      std::vector<std::vector<float>> together, alone;
      for (std::size_t out : outs) {
        together.emplace_back(rows * out, 0.25f);
        alone.emplace_back(rows * out, 0.25f);
      }
      std::vector<Product> products;
      for (std::size_t i = 0; i < std::size(outs); ++i) {
        products.push_back({&weight_tensors[i], &bias_tensors[i], together[i].data(), outputs[i]});
        linear(x.data(), rows, weight_tensors[i], &bias_tensors[i], alone[i].data(), outputs[i]);
      }
      linear(x.data(), rows, products);
      for (std::size_t i = 0; i < std::size(outs); ++i) {
        double worst = 0;
        for (std::size_t j = 0; j < together[i].size(); ++j)
          worst = std::max(worst, double(std::fabs(together[i][j] - alone[i][j])));
        EXPECT_LT(worst, 1e-6) << "product " << i << ", " << rows << " rows, on " << threads << " threads";
      }
    }
  }
  set_compute_threads(0);
}

// Weights that are halves, as a float copy and as half-precision bit patterns, with a few of
// several kinds among them: subnormal, negative zero, the smallest normal.
struct HalfWeights {
  std::vector<float> floats;
  std::vector<std::uint16_t> halves;
};

HalfWeights half_weights(std::size_t count, std::mt19937& generator) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  HalfWeights weights;
  const float specials[] = {0x1p-24f, -0x1.8p-20f, -0.0f, 0x1p-14f, 2.0f};
  for (std::size_t i = 0; i < count; ++i) {
    const float chosen = i % 97 < std::size(specials) ? specials[i % 97] : nearest_half(value(generator));
    weights.floats.push_back(chosen);
    weights.halves.push_back(exact_half(chosen).value());
  }
  return weights;
}

const char* name_of(HalfInstructions instructions) {
  switch (instructions) {
    case HalfInstructions::portable: return "portable";
    case HalfInstructions::avx2: return "AVX2";
    case HalfInstructions::avx512: return "AVX-512";
  }
  return "?";
}

// Largest difference relative to the largest magnitude of the single-precision result.
double relative_difference(const std::vector<float>& actual, const std::vector<float>& expected) {
  double largest = 0, difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    largest = std::max(largest, std::fabs(double(expected[i])));
    difference = std::max(difference, std::fabs(double(actual[i]) - double(expected[i])));
  }
  return difference / largest;
}

// Each set of instructions multiplies the attention's blocks of query rows with a block of sums
// of its own size, several blocks against one read of the keys and values, and the values a
// stretch of keys at a time: sizes that end inside a block of rows, a group of blocks, a panel
// of keys or value columns, and a stretch, on either side.
TEST(Attention, EveryInstructionSetMatchesAPlainComputationOnOddSizes) {
  const AttentionCase cases[] = {
      {"one row and one key past whole blocks, narrow heads", 7, 65, 2, 20, false, 0, false},
      {"a group and a partial block; keys past a stretch, heads past a panel", 29, 300, 2, 72, false, 0, false},
      {"whole groups, panels and stretches", 24, 256, 2, 64, false, 0, true},
      {"causal, the blocks of one group on either side of a stretch's end", 30, 270, 2, 64, true, 240, true},
      {"causal prompt over several groups", 53, 53, 3, 16, true, 0, false},
      {"two rows, keys within one panel", 2, 9, 1, 8, false, 0, false},
  };
  const HalfInstructions widest = half_instructions();
  std::mt19937 generator(23);
  for (HalfInstructions instructions : available_half_instructions()) {
    ASSERT_TRUE(use_half_instructions(instructions));
    for (unsigned threads : {1u, 3u}) {
      set_compute_threads(threads);
      for (const AttentionCase& c : cases) {
        expect_plain_attention(c, generator,
                               std::string(", ") + name_of(instructions) + ", on " + std::to_string(threads) + " threads");
      }
    }
  }
  use_half_instructions(widest);
  set_compute_threads(0);
}

TEST(Linear, HalfPrecisionWeightsGiveTheSingleProductsOnEveryInstructionSet) {
  struct Case {
    const char* what;
    std::size_t rows, out, in;
  };
  const Case cases[] = {
      {"matrix-vector, ragged rows, width a few lines and a tail", 1, 203, 87},
      {"matrix-vector, width within one vector", 1, 9, 13},
      {"matrix-vector, a decoder's width", 1, 130, 512},
      {"two rows read together", 2, 150, 70},
      {"four rows read together", 4, 67, 48},
      {"matrix product, widened for OpenBLAS", 5, 20, 33},
      {"matrix product, ragged tiles", 77, 203, 40},
  };
  const HalfInstructions widest = half_instructions();
  std::mt19937 generator(17);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (HalfInstructions instructions : {HalfInstructions::portable, HalfInstructions::avx2, HalfInstructions::avx512}) {
    const auto available = available_half_instructions();
    if (std::find(available.begin(), available.end(), instructions) == available.end()) {
      EXPECT_FALSE(use_half_instructions(instructions)) << name_of(instructions);
      EXPECT_EQ(half_instructions(), widest) << "a set the processor lacks changes nothing";
      continue;
    }
    ASSERT_TRUE(use_half_instructions(instructions));
    for (unsigned threads : {1u, 3u}) {
      set_compute_threads(threads);
      for (const Case& c : cases) {
        // Two products of one input, one of them at half precision and one at single, as a
        // file whose matrices are not all halves gives them.
        HalfWeights w = half_weights(c.out * c.in, generator);
        std::vector<float> other(c.out * c.in), b(c.out), x(c.rows * c.in);
        for (auto* values : {&other, &b, &x})
          for (float& v : *values) v = value(generator);
        Tensor single{{c.out, c.in}, w.floats.data(), nullptr};
        Tensor half{{c.out, c.in}, nullptr, nullptr, w.halves.data()};
        Tensor other_weight{{c.out, c.in}, other.data(), nullptr};
        Tensor bias{{c.out}, b.data(), nullptr};
        std::vector<float> expected(c.rows * c.out), actual(c.rows * c.out), other_alone(c.rows * c.out),
            other_beside(c.rows * c.out);
        linear(x.data(), c.rows, single, &bias, expected.data(), {Output::gelu});
        linear(x.data(), c.rows, other_weight, nullptr, other_alone.data());
        const Product products[] = {{&half, &bias, actual.data(), {Output::gelu}},
                                    {&other_weight, nullptr, other_beside.data(), {}}};
        linear(x.data(), c.rows, products);
        const std::string where = std::string(c.what) + ", " + name_of(instructions) + ", on " +
                                  std::to_string(threads) + " threads";
        // Float rounding only: the same numbers, perhaps summed in another order.
        EXPECT_LT(relative_difference(actual, expected), 1e-6) << where;
        EXPECT_LT(relative_difference(other_beside, other_alone), 1e-6) << where;
      }
    }
    // A row read on its own, as the decoder reads its token's embedding, widens every half
    // exactly: here a row of all 65,536 bit patterns, after a row of others.
    std::vector<std::uint16_t> every(2 * 65536);
    for (std::size_t i = 0; i < 65536; ++i) every[65536 + i] = std::uint16_t(i);
    Tensor patterns{{2, 65536}, nullptr, nullptr, every.data()};
    std::vector<float> row(65536);
    row_values(patterns, 1, row.data());
    for (std::size_t i = 0; i < 65536; ++i) {
      const float expected = half_to_float(std::uint16_t(i));
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(row[i])) << std::hex << i << ", " << name_of(instructions);
      } else {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(row[i]), std::bit_cast<std::uint32_t>(expected))
            << std::hex << i << ", " << name_of(instructions);
      }
    }
  }
  use_half_instructions(widest);
  set_compute_threads(0);
}

TEST(Softmax, GivesExactZerosForMaskedEntriesAndSurvivesLargeValues) {
  const float minus_infinity = -std::numeric_limits<float>::infinity();
  std::vector<float> row = {1000.0f, minus_infinity, 999.0f, -80.0f, minus_infinity};
  softmax(row.data(), row.size());
  double e = std::exp(-1.0);
  EXPECT_NEAR(row[0], 1 / (1 + e), 1e-6);
  EXPECT_NEAR(row[2], e / (1 + e), 1e-6);
  EXPECT_EQ(row[1], 0.0f);
  EXPECT_EQ(row[3], 0.0f);
  EXPECT_EQ(row[4], 0.0f);

  std::vector<float> spread(37);
  for (std::size_t i = 0; i < spread.size(); ++i) spread[i] = float(i) * 0.37f - 5.0f;
  std::vector<float> probabilities = spread;
  softmax(probabilities.data(), probabilities.size());
  double total = 0;
  for (float x : spread) total += std::exp(double(x));
  for (std::size_t i = 0; i < spread.size(); ++i)
    EXPECT_NEAR(probabilities[i], std::exp(double(spread[i])) / total,
                1e-6 * std::exp(double(spread[i])) / total + 1e-9);
}

TEST(Gelu, FollowsTheErrorFunction) {
  // Through a product by one, so that the values reach the GELU unchanged.
  std::vector<float> x;
  for (float t = -12.0f; t <= 12.0f; t += 0.01f) x.push_back(t);
  const float one = 1.0f;
  Tensor identity{{1, 1}, &one, nullptr};
  std::vector<float> y(x.size());
  linear(x.data(), x.size(), identity, nullptr, y.data(), {Output::gelu});
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], gelu_reference(x[i]), 2e-6) << "at " << x[i];
}

}  // namespace
}  // namespace tirnel::local
