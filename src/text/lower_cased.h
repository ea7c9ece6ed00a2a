#pragma once
// Full lower-casing that remembers where each lowered byte came from, so that a phrase
// found in the lowered text is cut out of the text as written, at the same characters,
// even where lowering changes a character's length (U+0130, the Kelvin sign).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tirnel::text {

class LowerCased {
 public:
  explicit LowerCased(std::string_view original);

  const std::string& original() const { return original_; }
  const std::string& lower() const { return lower_; }

  // The original byte offset of the character that lowered byte `at` came from
  // (`at` == lower().size() gives original().size()).
  std::size_t original_start(std::size_t at) const { return starts_[at]; }
  // The original byte offset just after the character that lowered byte `end` - 1 came from.
  std::size_t original_end(std::size_t end) const { return ends_[end]; }

  // The original text before lowered byte `at`, and from lowered byte `end` on.
  std::string_view before(std::size_t at) const;
  std::string_view after(std::size_t end) const;

  bool starts_with(std::string_view lower_phrase) const { return lower_.starts_with(lower_phrase); }
  bool ends_with(std::string_view lower_phrase) const { return lower_.ends_with(lower_phrase); }
  // The original text without the characters a lowered prefix or suffix came from.
  std::string_view without_prefix(std::size_t lower_length) const { return after(lower_length); }
  std::string_view without_suffix(std::size_t lower_length) const { return before(lower_.size() - lower_length); }

 private:
  std::string original_;
  std::string lower_;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> ends_;
};

}  // namespace tirnel::text
