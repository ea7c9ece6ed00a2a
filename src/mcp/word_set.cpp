#include "mcp/word_set.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <numeric>

namespace tirnel::mcp {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::uint32_t kRoot = 0;

}  // namespace

// A trie of the words with each node's failure link (the node of its longest proper suffix in
// the trie) and its output link (the nearest node on the failure chain where a word ends).
// A node's edges are contiguous and in byte order; the root's are also a table by byte.
struct WordSet::Automaton {
  std::vector<std::uint32_t> first_edge;  // per node, and one past the last node
  std::vector<unsigned char> edge_byte;
  std::vector<std::uint32_t> edge_to;
  std::vector<std::uint32_t> fail;
  std::vector<std::uint32_t> output;
  std::vector<std::uint32_t> word;  // the index of the word ending at the node, or kNone
  std::array<std::uint32_t, 256> from_root{};
  std::size_t distinct = 0;  // the words that differ; a repeat shares its node

  std::uint32_t child(std::uint32_t node, unsigned char byte) const {
    if (node == kRoot) return from_root[byte] == kRoot ? kNone : from_root[byte];
    const auto begin = edge_byte.begin() + first_edge[node];
    const auto end = edge_byte.begin() + first_edge[node + 1];
    const auto found = std::lower_bound(begin, end, byte);
    return found != end && *found == byte ? edge_to[static_cast<std::size_t>(found - edge_byte.begin())] : kNone;
  }

  explicit Automaton(const std::vector<std::string>& words) {
    // Built from the words in byte order, each sharing its prefix with the one before, so
    // that every node's children are made in byte order.
    std::vector<std::uint32_t> order(words.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return words[a] < words[b]; });
    struct Edge {
      std::uint32_t from;
      unsigned char byte;
      std::uint32_t to;
    };
    std::vector<Edge> edges;
    word.push_back(kNone);
    std::vector<std::uint32_t> path{kRoot};  // the nodes of the word before, by depth
    const std::string* before = nullptr;
    for (std::uint32_t index : order) {
      const std::string& text = words[index];
      std::size_t shared = 0;
      if (before) {
        const std::size_t most = std::min(before->size(), text.size());
        while (shared < most && (*before)[shared] == text[shared]) ++shared;
      }
      path.resize(shared + 1);
      for (std::size_t depth = shared; depth < text.size(); ++depth) {
        const auto node = static_cast<std::uint32_t>(word.size());
        word.push_back(kNone);
        edges.push_back({path.back(), static_cast<unsigned char>(text[depth]), node});
        path.push_back(node);
      }
      if (word[path.back()] == kNone) {
        word[path.back()] = index;
        ++distinct;
      }
      before = &text;
    }

    const std::size_t nodes = word.size();
    first_edge.assign(nodes + 1, 0);
    for (const Edge& edge : edges) ++first_edge[edge.from + 1];
    std::partial_sum(first_edge.begin(), first_edge.end(), first_edge.begin());
    edge_byte.resize(edges.size());
    edge_to.resize(edges.size());
    std::vector<std::uint32_t> next(first_edge.begin(), first_edge.end() - 1);
    for (const Edge& edge : edges) {  // stable: each node's edges stay in byte order
      const std::uint32_t at = next[edge.from]++;
      edge_byte[at] = edge.byte;
      edge_to[at] = edge.to;
    }
    edges = {};
    from_root.fill(kRoot);
    for (std::uint32_t at = first_edge[kRoot]; at < first_edge[kRoot + 1]; ++at) from_root[edge_byte[at]] = edge_to[at];

    // Breadth first, so that every shorter suffix has its links before a node needs them.
    fail.assign(nodes, kRoot);
    output.assign(nodes, kNone);
    std::vector<std::uint32_t> queue{kRoot};
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t node = queue[head];
      for (std::uint32_t at = first_edge[node]; at < first_edge[node + 1]; ++at) {
        const std::uint32_t to = edge_to[at];
        queue.push_back(to);
        if (node == kRoot) continue;
        std::uint32_t suffix = fail[node];
        while (true) {
          const std::uint32_t step = child(suffix, edge_byte[at]);
          if (step != kNone) {
            fail[to] = step;
            break;
          }
          if (suffix == kRoot) break;
          suffix = fail[suffix];
        }
        output[to] = word[fail[to]] != kNone ? fail[to] : output[fail[to]];
      }
    }
  }

  // Whether every one of the `count` words occurs in `text`: one pass over it, with each
  // word's node reported at most once.
  Search finds_all(std::string_view text, std::size_t count) const {
    thread_local std::vector<std::uint64_t> found;
    found.assign((count + 63) / 64, 0);
    std::size_t missing = distinct;
    if (missing == 0) return {true, 0};
    std::uint32_t state = kRoot;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      while (true) {
        if (state == kRoot) {
          state = from_root[byte];
          break;
        }
        const std::uint32_t step = child(state, byte);
        if (step != kNone) {
          state = step;
          break;
        }
        state = fail[state];
      }
      // The words ending here: the node's own and those down its output links. A word found
      // before had every word down its links found with it, so the walk stops there.
      for (std::uint32_t node = word[state] != kNone ? state : output[state]; node != kNone; node = output[node]) {
        const std::uint32_t index = word[node];
        std::uint64_t& bits = found[index / 64];
        const std::uint64_t bit = std::uint64_t{1} << (index % 64);
        if (bits & bit) break;
        bits |= bit;
        if (--missing == 0) return {true, at + 1};
      }
    }
    return {false, text.size()};
  }
};

struct WordSet::Later {
  std::once_flag once;
  std::unique_ptr<const Automaton> automaton;
};

WordSet::WordSet(std::vector<std::string> words) : WordSet(std::move(words), false) {}

WordSet::WordSet(std::vector<std::string> words, bool automaton) : words_(std::move(words)) {
  // Fewer words than passes can never spend them: they need no automaton.
  if (automaton || words_.size() > kPassesAlone) later_ = std::make_shared<Later>();
  if (automaton) this->automaton();
}

WordSet WordSet::with_automaton(std::vector<std::string> words) { return WordSet(std::move(words), true); }

const WordSet::Automaton& WordSet::automaton() const {
  // A build that throws leaves the flag unset, for the next text to try again.
  std::call_once(later_->once, [this] { later_->automaton = std::make_unique<const Automaton>(words_); });
  return *later_->automaton;
}

WordSet::Search WordSet::search(std::string_view text) const {
  // memmem reads up to a word's first occurrence, or the whole text when it is not there.
  const std::size_t budget = kPassesAlone * text.size();
  std::size_t spent = 0;
  for (const std::string& word : words_) {
    if (later_ && spent > budget) {
      const Search rest = search_in_one_pass(text);
      return {rest.all_in, spent + rest.bytes_read};
    }
    const void* at = ::memmem(text.data(), text.size(), word.data(), word.size());
    if (!at) return {false, spent + text.size()};
    spent += static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) + word.size();
  }
  return {true, spent};
}

WordSet::Search WordSet::search_in_one_pass(std::string_view text) const {
  if (!later_) return search(text);
  return automaton().finds_all(text, words_.size());
}

}  // namespace tirnel::mcp
