#pragma once
// The words of a search, looked for in a text all together: each on its own (memmem, by far
// the fastest for a few words) while that has cost no more than a few passes over the text,
// then all of them in one more pass of an Aho–Corasick automaton of the words. A text costs a
// bounded number of passes whatever the words, and a query of a few words costs what it did.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tirnel::mcp {

class WordSet {
 public:
  WordSet() = default;
  // `words`: none empty. query_words gives each once; a repeat here would cost its own search
  // and change nothing. Not explicit, so that a list of words stands for its set.
  WordSet(std::vector<std::string> words);
  WordSet(std::initializer_list<std::string> words) : WordSet(std::vector<std::string>(words)) {}

  const std::vector<std::string>& words() const { return words_; }
  bool empty() const { return words_.empty(); }

  // True when every word occurs in `text`, as a substring of it.
  bool all_in(std::string_view text) const { return search(text).all_in; }

  // The same with the bytes of `text` read to answer it, every pass counted: what the search cost.
  struct Search {
    bool all_in = false;
    std::size_t bytes_read = 0;
  };
  Search search(std::string_view text) const;

  // The passes over a text that the words looked for one at a time may cost together.
  static constexpr std::size_t kPassesAlone = 8;

  // The automaton is built for more words than passes only, which alone can spend them, and
  // only once a text has spent them; the first of these builds it whatever the words, and the
  // second looks for them all with it, to compare the two ways.
  static WordSet with_automaton(std::vector<std::string> words);
  bool all_in_one_pass(std::string_view text) const { return search_in_one_pass(text).all_in; }

 private:
  struct Automaton;
  struct Later;  // the automaton, built by the first text that needs it (on any thread)
  WordSet(std::vector<std::string> words, bool automaton);
  const Automaton& automaton() const;
  Search search_in_one_pass(std::string_view text) const;

  std::vector<std::string> words_;
  std::shared_ptr<Later> later_;  // only for more words than passes
};

}  // namespace tirnel::mcp
