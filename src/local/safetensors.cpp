#include "local/safetensors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <fmt/std.h>
#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "json/text_tree.h"
#include "local/half.h"
#include "local/model_file.h"

namespace tirnel::local {

namespace {


constexpr std::size_t LENGTH_BYTES = 8;

std::optional<std::size_t> dtype_bytes(const std::string& dtype) {
  static const std::map<std::string, std::size_t> sizes = {
      {"BOOL", 1}, {"U8", 1},  {"I8", 1},  {"F8_E5M2", 1}, {"F8_E4M3", 1}, {"I16", 2}, {"U16", 2}, {"F16", 2},
      {"BF16", 2}, {"I32", 4}, {"U32", 4}, {"F32", 4},     {"F64", 8},     {"I64", 8}, {"U64", 8}};
  auto found = sizes.find(dtype);
  if (found == sizes.end()) return std::nullopt;
  return found->second;
}

std::uint64_t read_le64(const std::byte* bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < LENGTH_BYTES; ++i) value |= std::uint64_t(bytes[i]) << (8 * i);
  return value;
}

bool multiply(std::size_t a, std::size_t b, std::size_t& product) { return !__builtin_mul_overflow(a, b, &product); }

// One header entry checked on its own; the caller checks the ranges against each other.
runtime::Result<TensorEntry> read_entry(const std::string& tensor, const nlohmann::json& value, std::size_t data_size) {
  auto wrong = [&](const std::string& what) { return runtime::fail(fmt::format("tensor \"{}\" {}", tensor, what)); };
  if (!value.is_object()) return wrong("is not described by an object");
  TensorEntry entry;
  auto dtype = value.find("dtype");
  if (dtype == value.end() || !dtype->is_string()) return wrong("has no dtype");
  entry.dtype = dtype->get<std::string>();
  auto element_bytes = dtype_bytes(entry.dtype);
  if (!element_bytes) return wrong(fmt::format("has the unknown dtype \"{}\"", entry.dtype));

  auto shape = value.find("shape");
  if (shape == value.end() || !shape->is_array()) return wrong("has no shape");
  std::size_t bytes = *element_bytes;
  for (const nlohmann::json& extent : *shape) {
    if (!extent.is_number_unsigned()) return wrong("has a shape that is not a list of sizes");
    entry.shape.push_back(extent.get<std::size_t>());
    if (!multiply(bytes, entry.shape.back(), bytes)) return wrong("has a shape too large for the file");
  }

  auto offsets = value.find("data_offsets");
  if (offsets == value.end() || !offsets->is_array() || offsets->size() != 2 || !(*offsets)[0].is_number_unsigned() ||
      !(*offsets)[1].is_number_unsigned())
    return wrong("has no data offsets");
  entry.begin = (*offsets)[0].get<std::size_t>();
  entry.end = (*offsets)[1].get<std::size_t>();
  if (entry.begin > entry.end) return wrong("has data offsets in the wrong order");
  if (entry.end > data_size) return wrong("ends past the end of the file");
  if (entry.end - entry.begin != bytes)
    return wrong(fmt::format("holds {} bytes but its dtype and shape need {}", entry.end - entry.begin, bytes));
  return entry;
}

}  // namespace

runtime::Result<SafeTensors> SafeTensors::open(const std::filesystem::path& path, HeaderBound bound) {
  auto file = MappedFile::open(path);
  if (!file) return model_file_failure(path, file.error());
  return parse(std::move(file.value()), path.filename().string(), bound);
}

runtime::Result<SafeTensors> SafeTensors::parse(std::shared_ptr<const MappedFile> file, std::string name,
                                                HeaderBound bound) {
  auto refuse = [&](const std::string& why) {
    return runtime::fail(fmt::format("The weights file {} is damaged: {}.", name, why));
  };
  auto bytes = file->bytes();
  if (bytes.size() < LENGTH_BYTES) return refuse("it is too short to hold a header");
  std::uint64_t header_length = read_le64(bytes.data());
  // A lying length must not make us parse the whole file.
  if (header_length > bound.max_bytes) return refuse("its header length is implausibly large");
  if (header_length > bytes.size() - LENGTH_BYTES) return refuse("its header runs past the end of the file");

  const std::string_view header_text(reinterpret_cast<const char*>(bytes.data() + LENGTH_BYTES), header_length);
  // Checked without a tree, which costs many times the header's size.
  const std::optional<std::size_t> members = json::detail::member_count(header_text);
  if (!members) return refuse("its header is not a JSON object");
  if (*members < bound.min_tensors) return refuse("it describes fewer tensors than its model is made of");
  if (*members > bound.max_tensors) return refuse("it describes more tensors than its model is made of");
  // The reader refuses nesting deeper than a header has, before building a tree of it.
  auto parsed = json::parse(header_text);
  if (!parsed) return refuse(fmt::format("its header is not valid JSON ({})", parsed.error()));
  const nlohmann::json& header = *parsed;

  std::size_t data_start = LENGTH_BYTES + header_length;
  std::size_t data_size = bytes.size() - data_start;
  std::map<std::string, TensorEntry> entries;
  for (const auto& [tensor, value] : header.items()) {
    if (tensor == "__metadata__") {
      if (!value.is_object()) return refuse("its metadata is not a JSON object");
      continue;
    }
    auto entry = read_entry(tensor, value, data_size);
    if (!entry) return refuse(entry.error());
    entries.emplace(tensor, std::move(entry.value()));
  }

  // Tensors that share bytes mean the header lies about at least one of them.
  std::vector<const std::pair<const std::string, TensorEntry>*> by_offset;
  for (const auto& item : entries) by_offset.push_back(&item);
  std::sort(by_offset.begin(), by_offset.end(), [](auto* a, auto* b) { return a->second.begin < b->second.begin; });
  for (std::size_t i = 1; i < by_offset.size(); ++i) {
    if (by_offset[i]->second.begin < by_offset[i - 1]->second.end)
      return refuse(fmt::format("tensors \"{}\" and \"{}\" overlap", by_offset[i - 1]->first, by_offset[i]->first));
  }
  return SafeTensors(std::move(file), std::move(name), data_start, std::move(entries));
}

runtime::Result<StoredTensor> SafeTensors::stored(const std::string& tensor) const {
  auto found = entries_.find(tensor);
  if (found == entries_.end())
    return runtime::fail(fmt::format("The weights file {} has no tensor \"{}\".", name_, tensor));
  const TensorEntry& entry = found->second;
  return StoredTensor{&entry, file_->bytes().subspan(data_start_ + entry.begin, entry.end - entry.begin), file_};
}

runtime::Result<Tensor> SafeTensors::f32(const std::string& tensor) const {
  auto found = stored(tensor);
  if (!found) return runtime::fail(found.error());
  const TensorEntry& entry = *found->entry;
  const std::byte* start = found->bytes.data();
  Tensor result{entry.shape, nullptr, nullptr};
  std::size_t count = result.size();

  if (entry.dtype == "F32" && reinterpret_cast<std::uintptr_t>(start) % alignof(float) == 0) {
    result.data = reinterpret_cast<const float*>(start);
    result.owner = file_;
    return result;
  }
  auto converted = std::make_shared<std::vector<float>>(count);
  float* out = converted->data();
  if (entry.dtype == "F32") {
    std::memcpy(out, start, count * sizeof(float));
  } else if (entry.dtype == "F16" || entry.dtype == "BF16") {
    bool brain = entry.dtype == "BF16";
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t half = std::uint16_t(start[2 * i]) | std::uint16_t(std::uint16_t(start[2 * i + 1]) << 8);
      out[i] = brain ? std::bit_cast<float>(std::uint32_t(half) << 16) : half_to_float(half);
    }
  } else {
    return runtime::fail(fmt::format("The weights file {} stores tensor \"{}\" as {}, not as floating point.", name_,
                                     tensor, entry.dtype));
  }
  result.data = out;
  result.owner = std::move(converted);
  return result;
}

runtime::Status write_safetensors(const std::filesystem::path& path, const std::vector<TensorSpec>& tensors,
                                  const std::function<void(std::size_t, std::span<float>)>& fill) {
  nlohmann::json header = nlohmann::json::object();
  std::size_t offset = 0;
  for (const TensorSpec& spec : tensors) {
    std::size_t count = 1;
    for (std::size_t extent : spec.shape) count *= extent;
    header[spec.name] = {{"dtype", "F32"}, {"shape", spec.shape}, {"data_offsets", {offset, offset + count * 4}}};
    offset += count * 4;
  }
  std::string text = header.dump();
  // Padding the header keeps every tensor 8-byte aligned, so readers can map it in place.
  text.append((8 - (text.size() % 8)) % 8, ' ');

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return runtime::fail(fmt::format("Could not create {}.", path));
  std::uint64_t length = text.size();
  for (std::size_t i = 0; i < LENGTH_BYTES; ++i) out.put(char((length >> (8 * i)) & 0xff));
  out.write(text.data(), std::streamsize(text.size()));
  std::vector<float> values;
  for (std::size_t index = 0; index < tensors.size(); ++index) {
    std::size_t count = 1;
    for (std::size_t extent : tensors[index].shape) count *= extent;
    values.assign(count, 0.0f);
    fill(index, values);
    static_assert(std::endian::native == std::endian::little, "safetensors stores little-endian values");
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(count * sizeof(float)));
  }
  out.close();
  if (!out) return runtime::fail(fmt::format("Could not write {}.", path));
  return {};
}

}  // namespace tirnel::local
