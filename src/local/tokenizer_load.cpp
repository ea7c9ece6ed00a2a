// Reading a Hugging Face tokenizer.json of the byte-level BPE kind.

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "local/model_file.h"
#include "local/split_pattern.h"
#include "local/tokenizer.h"

namespace tirnel::local {

using runtime::fail;
using runtime::Result;
using runtime::Status;

namespace {

// Real tokenizer files nest a few levels deep. The bound keeps the recursive readers, and
// the messages that quote a value, shallow whatever the file holds.
constexpr int kMaxNesting = 32;

// The split of byte-level pre-tokenizers that ask for the built-in pattern.
constexpr std::string_view BYTE_LEVEL_PATTERN =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// The member `key` of `node`, or null when `node` is no object or has no such member; a
// reference, so that no subtree is ever copied.
const nlohmann::json& member(const nlohmann::json& node, const char* key) {
  static const nlohmann::json missing;
  const auto found = node.find(key);
  return found != node.end() ? *found : missing;
}

std::string type_of(const nlohmann::json& node) {
  const auto found = node.find("type");
  return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool flag(const nlohmann::json& node, const char* key, bool fallback) {
  const auto found = node.find(key);
  return found != node.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// A pattern that matches `literal` exactly.
std::string escape_literal(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    if (std::string_view(R"(\^$.|?*+()[]{}-/#&~ )").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<TokenId> as_id(const nlohmann::json& node) {
  if (!node.is_number_unsigned() || node.get<std::uint64_t>() > std::numeric_limits<TokenId>::max()) {
    return std::nullopt;
  }
  return static_cast<TokenId>(node.get<std::uint64_t>());
}

}  // namespace

// Fills a Tokenizer from the parsed document, one section at a time.
class TokenizerReader {
 public:
  explicit TokenizerReader(Tokenizer& t) : t_(t) {}

  Status read(const nlohmann::json& root) {
    if (!root.is_object()) return fail(std::string("The tokenizer file does not hold a JSON object."));
    if (auto status = read_model(member(root, "model")); !status) return status;
    if (auto status = read_added(member(root, "added_tokens")); !status) return status;
    if (auto status = read_normalizer(member(root, "normalizer")); !status) return status;
    if (auto status = read_pre_tokenizer(member(root, "pre_tokenizer")); !status) return status;
    return read_decoder(member(root, "decoder"));
  }

 private:
  Status read_model(const nlohmann::json& model) {
    if (!model.is_object()) return fail(std::string("The tokenizer file has no model."));
    const std::string type = type_of(model);
    if (!type.empty() && type != "BPE") return fail(fmt::format("The tokenizer's model is {}, not BPE.", type));
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"}) {
      const auto found = model.find(key);
      if (found != model.end() && found->is_string() && !found->get<std::string>().empty()) {
        return fail(fmt::format("The tokenizer's {} is not supported.", key));
      }
    }
    const auto vocab = model.find("vocab");
    if (vocab == model.end() || !vocab->is_object()) return fail(std::string("The tokenizer has no vocabulary."));
    for (const auto& [text, value] : vocab->items()) {
      const auto id = as_id(value);
      if (!id) return fail(fmt::format("The tokenizer's vocabulary gives \"{}\" an id that is not a token id.", text));
      t_.vocab_.emplace(text, *id);
      t_.tokens_.emplace(*id, text);
    }
    if (auto status = read_merges(member(model, "merges")); !status) return status;
    const auto unknown = model.find("unk_token");
    if (unknown != model.end() && unknown->is_string()) {
      const auto found = t_.vocab_.find(unknown->get<std::string>());
      if (found == t_.vocab_.end()) return fail(std::string("The tokenizer's unknown token is not in its vocabulary."));
      t_.unknown_ = found->second;
    }
    return {};
  }

  Status read_merges(const nlohmann::json& merges) {
    if (merges.is_null()) return {};
    if (!merges.is_array()) return fail(std::string("The tokenizer's merges are not a list."));
    std::uint32_t rank = 0;
    for (const nlohmann::json& merge : merges) {
      std::string left, right;
      if (merge.is_string()) {
        const std::string text = merge.get<std::string>();
        const auto blank = text.find(' ');
        if (blank == std::string::npos || text.find(' ', blank + 1) != std::string::npos) {
          return fail(fmt::format("The tokenizer's merge \"{}\" is not two tokens.", text));
        }
        left = text.substr(0, blank);
        right = text.substr(blank + 1);
      } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
        left = merge[0].get<std::string>();
        right = merge[1].get<std::string>();
      } else {
        return fail(fmt::format("The tokenizer's merge {} is not two tokens.", merge.dump()));
      }
      const auto a = t_.vocab_.find(left), b = t_.vocab_.find(right), joined = t_.vocab_.find(left + right);
      if (a == t_.vocab_.end() || b == t_.vocab_.end() || joined == t_.vocab_.end()) {
        return fail(fmt::format("The tokenizer's merge \"{} {}\" uses a token missing from its vocabulary.", left, right));
      }
      const std::uint64_t pair = (std::uint64_t{a->second} << 32) | b->second;
      t_.merges_.emplace(pair, Tokenizer::Merge{rank++, joined->second});
    }
    return {};
  }

  Status read_added(const nlohmann::json& added) {
    if (added.is_null()) return {};
    if (!added.is_array()) return fail(std::string("The tokenizer's added tokens are not a list."));
    for (const nlohmann::json& token : added) {
      const auto id = token.is_object() && token.contains("id") ? as_id(token["id"]) : std::nullopt;
      const auto content = token.is_object() ? token.find("content") : token.end();
      if (!id || content == token.end() || !content->is_string() || content->get<std::string>().empty()) {
        return fail(fmt::format("The tokenizer's added token {} lacks an id or a text.", token.dump()));
      }
      t_.added_.push_back({*id, content->get<std::string>(), flag(token, "special", false)});
    }
    std::stable_sort(t_.added_.begin(), t_.added_.end(),
                     [](const auto& a, const auto& b) { return a.content.size() > b.content.size(); });
    for (std::size_t i = 0; i < t_.added_.size(); ++i) {
      t_.added_by_text_.emplace(t_.added_[i].content, i);
      t_.added_by_id_.emplace(t_.added_[i].id, i);
    }
    return {};
  }

  Status read_normalizer(const nlohmann::json& normalizer) {
    if (normalizer.is_null()) return {};
    return fail(fmt::format("The tokenizer's normalizer {} is not supported.", type_of(normalizer)));
  }

  Status read_pre_tokenizer(const nlohmann::json& node) {
    if (node.is_null()) return {};
    const std::string type = type_of(node);
    if (type == "Sequence") {
      const nlohmann::json& steps = member(node, "pretokenizers");
      if (steps.is_null()) return {};
      if (!steps.is_array()) return fail(std::string("The tokenizer's pre-tokenizer sequence is not a list."));
      for (const nlohmann::json& step : steps) {
        if (auto status = read_pre_tokenizer(step); !status) return status;
      }
      return {};
    }
    Tokenizer::PreStep step;
    std::string pattern;
    if (type == "ByteLevel") {
      step.byte_level = true;
      step.add_prefix_space = flag(node, "add_prefix_space", true);
      if (flag(node, "use_regex", true)) pattern = BYTE_LEVEL_PATTERN;
    } else if (type == "Split") {
      const nlohmann::json& spec = member(node, "pattern");
      if (spec.contains("Regex") && spec["Regex"].is_string()) {
        pattern = spec["Regex"].get<std::string>();
      } else if (spec.contains("String") && spec["String"].is_string()) {
        pattern = escape_literal(spec["String"].get<std::string>());
      } else {
        return fail(std::string("The tokenizer's split has no pattern."));
      }
      const nlohmann::json& given = member(node, "behavior");
      if (!given.is_null() && !given.is_string()) return fail(std::string("The tokenizer's split behaviour is not a text."));
      const std::string behavior = given.is_string() ? given.get<std::string>() : "Isolated";
      if ((behavior != "Isolated" && behavior != "Removed") || flag(node, "invert", false)) {
        return fail(fmt::format("The tokenizer's split behaviour {} is not supported.", behavior));
      }
      step.keep_matches = behavior == "Isolated";
    } else {
      return fail(fmt::format("The tokenizer's pre-tokenizer {} is not supported.", type));
    }
    if (!pattern.empty()) {
      auto compiled = SplitPattern::compile(pattern);
      if (!compiled) return fail(compiled.error());
      step.pattern = std::move(compiled.value());
    }
    t_.pre_steps_.push_back(std::move(step));
    return {};
  }

  Status read_decoder(const nlohmann::json& decoder) {
    if (decoder.is_null()) return {};
    const std::string type = type_of(decoder);
    if (type != "ByteLevel") return fail(fmt::format("The tokenizer's decoder {} is not supported.", type));
    t_.byte_level_decoder_ = true;
    return {};
  }

  Tokenizer& t_;
};

Result<Tokenizer> Tokenizer::parse(std::string_view text) {
  nlohmann::json root;
  bool too_deep = false;
  const auto note_depth = [&](int depth, nlohmann::json::parse_event_t event, const nlohmann::json&) {
    if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) {
      too_deep = too_deep || depth >= kMaxNesting;
    }
    return true;
  };
  try {
    // The parser and the tree's destruction need no recursion; the depth is judged after.
    root = nlohmann::json::parse(text, note_depth);
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("The tokenizer file is not valid JSON: {}", e.what()));
  }
  if (too_deep) return fail(fmt::format("The tokenizer file nests deeper than {} levels.", kMaxNesting));
  Tokenizer tokenizer;
  if (auto status = TokenizerReader(tokenizer).read(root); !status) return fail(status.error());
  return tokenizer;
}

Result<Tokenizer> Tokenizer::load(const std::filesystem::path& file) {
  auto content = read_model_file(file);
  if (!content) return fail(content.take_error());
  return parse(*content);
}

}  // namespace tirnel::local
