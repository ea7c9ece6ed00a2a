#include "local/safetensors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace tirnel::local {
namespace {

using testing::TempDir;
using testing::write_file;

std::string length_prefix(std::uint64_t length) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = char((length >> (8 * i)) & 0xff);
  return bytes;
}

std::string file_with_header(const std::string& header, const std::string& data) {
  return length_prefix(header.size()) + header + data;
}

std::string floats(std::initializer_list<float> values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

runtime::Result<SafeTensors> open_bytes(const TempDir& dir, const std::string& bytes) {
  write_file(dir / "model.safetensors", bytes);
  return SafeTensors::open(dir / "model.safetensors");
}

struct DamagedCase {
  const char* what;
  std::string bytes;
  const char* message;
};

TEST(SafeTensors, RefusesEveryKindOfDamagedHeader) {
  const std::string eight = floats({1, 2});
  const std::string good_entry = R"("a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]})";
  const DamagedCase cases[] = {
      {"shorter than the length", std::string("\x04\0\0", 3), "it is too short to hold a header"},
      {"length past the end", length_prefix(64) + "{}", "its header runs past the end of the file"},
      {"absurd length", length_prefix(std::uint64_t(1) << 40) + "{}", "its header length is implausibly large"},
      {"cut-off JSON", file_with_header(R"({"a":{"dtype":"F32")", eight), "its header is not valid JSON"},
      {"not an object", file_with_header("[1,2]", eight), "its header is not a JSON object"},
      {"metadata not an object", file_with_header(R"({"__metadata__":3,)" + good_entry + "}", eight),
       "its metadata is not a JSON object"},
      {"entry not an object", file_with_header(R"({"a":7})", eight), "tensor \"a\" is not described by an object"},
      {"no dtype", file_with_header(R"({"a":{"shape":[2],"data_offsets":[0,8]}})", eight), "tensor \"a\" has no dtype"},
      {"unknown dtype", file_with_header(R"({"a":{"dtype":"F31","shape":[2],"data_offsets":[0,8]}})", eight),
       "tensor \"a\" has the unknown dtype \"F31\""},
      {"negative size", file_with_header(R"({"a":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", eight),
       "tensor \"a\" has a shape that is not a list of sizes"},
      {"shape overflows",
       file_with_header(R"({"a":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,8]}})", eight),
       "tensor \"a\" has a shape too large for the file"},
      {"no offsets", file_with_header(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0]}})", eight),
       "tensor \"a\" has no data offsets"},
      {"offsets reversed", file_with_header(R"({"a":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", eight),
       "tensor \"a\" has data offsets in the wrong order"},
      {"data past the end", file_with_header(R"({"a":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})", eight),
       "tensor \"a\" ends past the end of the file"},
      {"size not the shape's", file_with_header(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,8]}})", eight),
       "tensor \"a\" holds 8 bytes but its dtype and shape need 4"},
      {"overlapping tensors",
       file_with_header(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                        R"("b":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})",
                        eight),
       "tensors \"a\" and \"b\" overlap"},
  };
  TempDir dir;
  for (const DamagedCase& damaged : cases) {
    auto file = open_bytes(dir, damaged.bytes);
    ASSERT_FALSE(file.ok()) << damaged.what;
    EXPECT_NE(file.error().find("The weights file model.safetensors is damaged: "), std::string::npos) << file.error();
    EXPECT_NE(file.error().find(damaged.message), std::string::npos) << damaged.what << ": " << file.error();
  }
}

TEST(SafeTensors, AHeaderOutsideItsModelsBoundIsRefusedUnparsed) {
  const std::string header = R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},)"
                             R"("b":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})";
  TempDir dir;
  write_file(dir / "model.safetensors", file_with_header(header, floats({1, 2})));
  const std::pair<HeaderBound, const char*> cases[] = {
      {{header.size(), 2}, nullptr},
      {{header.size() - 1, 2}, "its header length is implausibly large"},
      {{header.size(), 3}, "it describes fewer tensors than its model is made of"},
      {{header.size(), 2, 2}, nullptr},
      {{header.size(), 0, 1}, "it describes more tensors than its model is made of"},
  };
  for (const auto& [bound, message] : cases) {
    auto file = SafeTensors::open(dir / "model.safetensors", bound);
    if (!message) {
      EXPECT_TRUE(file.ok()) << file.error();
    } else {
      ASSERT_FALSE(file.ok()) << message;
      EXPECT_EQ(file.error(), std::string("The weights file model.safetensors is damaged: ") + message + ".");
    }
  }
}

TEST(SafeTensors, ReadsF32InPlaceAndConvertsHalfFloats) {
  // F16 1.0 = 0x3c00, -2.0 = 0xc000, subnormal 2^-24 = 0x0001; BF16 1.5 = 0x3fc0.
  std::string data = floats({1.5f, -2.25f}) + std::string("\x00\x3c\x00\xc0\x01\x00", 6) + std::string("\xc0\x3f", 2);
  std::string header = R"({"__metadata__":{"format":"pt"},)"
                       R"("w":{"dtype":"F32","shape":[1,2],"data_offsets":[0,8]},)"
                       R"("h":{"dtype":"F16","shape":[3],"data_offsets":[8,14]},)"
                       R"("b":{"dtype":"BF16","shape":[1],"data_offsets":[14,16]}})";
  header.append((8 - header.size() % 8) % 8, ' ');
  TempDir dir;
  auto file = open_bytes(dir, file_with_header(header, data));
  ASSERT_TRUE(file.ok()) << file.error();

  auto w = file->f32("w");
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->shape, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(std::vector<float>(w->values().begin(), w->values().end()), (std::vector<float>{1.5f, -2.25f}));
  auto h = file->f32("h");
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(std::vector<float>(h->values().begin(), h->values().end()), (std::vector<float>{1.0f, -2.0f, 0x1p-24f}));
  auto b = file->f32("b");
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->values()[0], 1.5f);
}

TEST(SafeTensors, CopiesF32StoredAtAnOddOffset) {
  std::string header = R"({"x":{"dtype":"U8","shape":[1],"data_offsets":[0,1]},)"
                       R"("y":{"dtype":"F32","shape":[2],"data_offsets":[1,9]}})";
  header.append((8 - header.size() % 8) % 8, ' ');
  std::string data(1, '\x07');
  data += floats({3.0f, 4.0f});
  TempDir dir;
  auto file = open_bytes(dir, file_with_header(header, data));
  ASSERT_TRUE(file.ok()) << file.error();
  auto y = file->f32("y");
  ASSERT_TRUE(y.ok()) << y.error();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(y->data) % alignof(float), 0u);
  EXPECT_EQ(std::vector<float>(y->values().begin(), y->values().end()), (std::vector<float>{3.0f, 4.0f}));

  auto x = file->f32("x");
  ASSERT_FALSE(x.ok());
  EXPECT_EQ(x.error(), "The weights file model.safetensors stores tensor \"x\" as U8, not as floating point.");
  auto missing = file->f32("z");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The weights file model.safetensors has no tensor \"z\".");
}

TEST(SafeTensors, WrittenFilesReadBackAndMissingFilesAreNamed) {
  TempDir dir;
  std::vector<TensorSpec> specs = {{"first", {2, 3}}, {"second", {1}}, {"empty", {0, 4}}};
  auto written = write_safetensors(dir / "w.safetensors", specs, [](std::size_t index, std::span<float> values) {
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(index * 10 + i);
  });
  ASSERT_TRUE(written.ok()) << written.error();
  auto file = SafeTensors::open(dir / "w.safetensors");
  ASSERT_TRUE(file.ok()) << file.error();
  auto first = file->f32("first");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(std::vector<float>(first->values().begin(), first->values().end()), (std::vector<float>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(file->f32("second")->values()[0], 10.0f);
  EXPECT_EQ(file->f32("empty")->size(), 0u);

  auto missing = SafeTensors::open(dir / "absent.safetensors");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("absent.safetensors"), std::string::npos) << missing.error();
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace tirnel::local
