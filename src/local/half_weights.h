#pragma once
// Reading a weight matrix in half precision where that changes none of its values: the
// published checkpoints were trained in it, so their values fit it even where a file stores
// them as F32, and a matrix-vector product then reads half the bytes.

#include <string>

#include "local/safetensors.h"
#include "local/tensor.h"
#include "runtime/error.h"

namespace tirnel::local {

// An F16 tensor as stored; an F32 or BF16 one converted when every value has an equal
// half-precision value (the file's pages it was read from are then given back); any other as
// SafeTensors::f32 gives it, at single precision.
runtime::Result<Tensor> read_half_where_exact(const SafeTensors& file, const std::string& tensor);

}  // namespace tirnel::local
