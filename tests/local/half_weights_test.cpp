#include "local/half_weights.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "local/half.h"
#include "support/temp_dir.h"

namespace tirnel::local {
namespace {

using testing::TempDir;

// Bytes of little-endian values: F32 floats, or the top halves of their bits for BF16.
std::string stored(const std::vector<float>& values, bool brain) {
  std::string bytes;
  for (float value : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = brain ? 2 : 0; i < 4; ++i) bytes.push_back(char((bits >> (8 * i)) & 0xff));
  }
  return bytes;
}

std::string halves(const std::vector<std::uint16_t>& values) {
  std::string bytes;
  for (std::uint16_t value : values) {
    bytes.push_back(char(value & 0xff));
    bytes.push_back(char(value >> 8));
  }
  return bytes;
}

struct Stored {
  const char* name;
  const char* dtype;
  std::string bytes;
  std::size_t count;
};

// One safetensors file holding every tensor, each of shape [1, count].
runtime::Result<SafeTensors> write_file_of(const TempDir& dir, const std::vector<Stored>& tensors) {
  std::string header = "{", data;
  for (const Stored& tensor : tensors) {
    if (header.size() > 1) header += ",";
    header += "\"" + std::string(tensor.name) + "\":{\"dtype\":\"" + tensor.dtype + "\",\"shape\":[1," +
              std::to_string(tensor.count) + "],\"data_offsets\":[" + std::to_string(data.size()) + "," +
              std::to_string(data.size() + tensor.bytes.size()) + "]}";
    data += tensor.bytes;
  }
  header += "}";
  header.append((8 - header.size() % 8) % 8, ' ');
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = char((header.size() >> (8 * i)) & 0xff);
  testing::write_file(dir / "model.safetensors", bytes + header + data);
  return SafeTensors::open(dir / "model.safetensors");
}

std::vector<float> widened(const Tensor& tensor) {
  std::vector<float> values;
  for (std::size_t i = 0; i < tensor.size(); ++i)
    values.push_back(tensor.half() ? half_to_float(tensor.halves[i]) : tensor.data[i]);
  return values;
}

TEST(HalfWeights, HeldAtHalfOnlyWhereEveryValueIsOne) {
  // Halves of every kind: normal, subnormal, signed zero, the largest.
  const std::vector<float> exact = {1.0f, -0.5f, 0x1p-24f, -0.0f, 65504.0f, 3.140625f, 0x1p-14f};
  auto with = [&](float odd) {
    std::vector<float> values = exact;
    values.push_back(odd);
    return values;
  };
  struct Case {
    const char* name;
    const char* dtype;
    std::vector<float> values;
    bool half;
  };
  const Case cases[] = {
      {"f32_halves", "F32", exact, true},
      {"f32_between_halves", "F32", with(1.0f + 0x1p-11f), false},
      {"f32_too_large", "F32", with(70000.0f), false},
      {"f32_too_small", "F32", with(1e-8f), false},
      {"f32_not_a_number", "F32", with(std::numeric_limits<float>::quiet_NaN()), false},
      {"bf16_halves", "BF16", {1.0f, -0.5f, 0.15625f}, true},
      {"bf16_too_large", "BF16", {1.0f, 0x1p20f}, false},
  };
  std::vector<Stored> tensors;
  for (const Case& c : cases)
    tensors.push_back({c.name, c.dtype, stored(c.values, c.dtype == std::string("BF16")), c.values.size()});
  tensors.push_back({"f16", "F16", halves({0x3c00, 0xc000, 0x0001, 0x7bff}), 4});
  // A byte before it leaves the next F16 tensor at an odd offset, where it cannot be used in place.
  tensors.push_back({"byte", "U8", std::string(1, '\x07'), 1});
  tensors.push_back({"f16_at_odd_offset", "F16", halves({0x3c00, 0x8000}), 2});
  TempDir dir;
  auto file = write_file_of(dir, tensors);
  ASSERT_TRUE(file.ok()) << file.error();

  for (const Case& c : cases) {
    auto tensor = read_half_where_exact(*file, c.name);
    ASSERT_TRUE(tensor.ok()) << tensor.error();
    EXPECT_EQ(tensor->half(), c.half) << c.name;
    EXPECT_EQ(tensor->shape, (std::vector<std::size_t>{1, c.values.size()})) << c.name;
    // The same numbers either way, bit for bit (NaN included).
    auto single = file->f32(c.name);
    ASSERT_TRUE(single.ok()) << single.error();
    const std::vector<float> values = widened(*tensor);
    ASSERT_EQ(values.size(), single->size());
    EXPECT_EQ(std::memcmp(values.data(), single->data, values.size() * sizeof(float)), 0) << c.name;
  }
  auto f16 = read_half_where_exact(*file, "f16");
  ASSERT_TRUE(f16.ok()) << f16.error();
  ASSERT_TRUE(f16->half());
  EXPECT_EQ(widened(*f16), (std::vector<float>{1.0f, -2.0f, 0x1p-24f, 65504.0f}));
  auto odd = read_half_where_exact(*file, "f16_at_odd_offset");
  ASSERT_TRUE(odd.ok()) << odd.error();
  ASSERT_TRUE(odd->half());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(odd->halves) % alignof(std::uint16_t), 0u);
  EXPECT_EQ(odd->halves[0], 0x3c00);
  EXPECT_EQ(odd->halves[1], 0x8000);
}

TEST(HalfWeights, NamesAMissingTensorAndOneThatIsNotFloatingPoint) {
  TempDir dir;
  auto file = write_file_of(dir, {{"counts", "U8", std::string("\x01\x02", 2), 2}});
  ASSERT_TRUE(file.ok()) << file.error();
  auto missing = read_half_where_exact(*file, "weights");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The weights file model.safetensors has no tensor \"weights\".");
  auto counts = read_half_where_exact(*file, "counts");
  ASSERT_FALSE(counts.ok());
  EXPECT_EQ(counts.error(),
            "The weights file model.safetensors stores tensor \"counts\" as U8, not as floating point.");
}

}  // namespace
}  // namespace tirnel::local
