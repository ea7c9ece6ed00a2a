#pragma once
// The numeric building blocks of the Whisper networks, on row-major f32 matrices and weights held
// at single or half precision (every sum in single precision). Matrix-matrix products go to
// OpenBLAS; the rest are plain loops the compiler can vectorise, spread over rows with
// parallel_for.

#include <cstddef>
#include <span>
#include <vector>

#include "local/tensor.h"

namespace tirnel::local {

// What a product makes of p = scale · (x · weightᵀ + bias), applied to each block of the output
// while the block is still in cache, so that the steps after a product cost no pass of their own.
enum class Output {
  store,  // y = p
  gelu,   // y = gelu(p)
  add,    // y += p, a residual branch added into its stream (scale must be 1)
};

struct ProductOutput {
  Output how = Output::store;
  float scale = 1.0f;
};

// p[rows × out] from x[rows × in], a weight of shape (out, in) at either precision and an
// optional bias of shape (out), into y as `output` says.
void linear(const float* x, std::size_t rows, const Tensor& weight, const Tensor* bias, float* y,
            ProductOutput output = {});

// One of several products of the same x.
struct Product {
  const Tensor* weight = nullptr;
  const Tensor* bias = nullptr;
  float* y = nullptr;
  ProductOutput output = {};
};

// Several products of the same x handed to the pool as one piece of work, so that no thread
// waits for the others between them (an attention's queries, keys and values).
void linear(const float* x, std::size_t rows, std::span<const Product> products);

// Row `row` of a matrix, at single precision whatever the precision it is held at.
void row_values(const Tensor& matrix, std::size_t row, float* out);

// The instructions that read half-precision weights: the processor's own conversions (F16C
// with AVX2, or AVX-512) where it has them, integer steps on any other x86-64, where the
// networks hold their matrices at single precision instead (MatrixPrecision) and only a tensor
// asked for at half precision is read so. The attention's products of many query rows follow
// the same choice, each set with a block of sums sized for its registers. The widest the
// processor has is used, unless use_half_instructions picks another that it has (so that tests
// and benchmarks can run each, and load a model as a processor with fewer would); it gives
// false, and changes nothing, for one it lacks.
enum class HalfInstructions { portable, avx2, avx512 };
std::vector<HalfInstructions> available_half_instructions();
HalfInstructions half_instructions();
bool use_half_instructions(HalfInstructions instructions);

// Normalises each row of x to zero mean and unit variance (ε = 1e-5), then scales and shifts.
void layer_norm(const float* x, std::size_t rows, std::size_t width, const Tensor& gamma, const Tensor& beta, float* y);

// y += x
void add_into(float* y, const float* x, std::size_t count);

// Softmax of one row in place; entries of minus infinity become 0.
void softmax(float* row, std::size_t count);

// Where row r of head h of a matrix lies: at h · head_step + r · row_stride. A row-major matrix
// of rows × width has head_step head_dim and row_stride width; a head-major one (each head's
// rows contiguous) has head_step rows · head_dim and row_stride head_dim.
struct HeadLayout {
  std::size_t head_step = 0;
  std::size_t row_stride = 0;
};

struct AttentionShape {
  std::size_t heads = 0;
  std::size_t head_dim = 0;
  HeadLayout queries;
  HeadLayout keys_values;
};

// Multi-head scaled dot-product attention, q already scaled by 1/√head_dim; `out` is row-major
// with width heads · head_dim. Query row i sees key rows 0 … kv_rows − 1, or, when causal, only
// 0 … first_position + i (query i sits at position first_position + i of the keys' sequence).
void attention(const float* q, std::size_t q_rows, const float* k, const float* v, std::size_t kv_rows,
               const AttentionShape& shape, bool causal, std::size_t first_position, float* out);

}  // namespace tirnel::local
