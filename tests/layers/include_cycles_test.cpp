// The modules of src/ are its top-level folders, and their includes point one way: no two
// folders include each other, directly or around a circle. Each module's library links only
// the ones below it, but a header-only include that points up would still build, so the
// include lines themselves are checked here.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tirnel::layers {
namespace {

namespace fs = std::filesystem;

// For each module, the modules it includes, each with one file that does.
using IncludeGraph = std::map<std::string, std::map<std::string, std::string>>;

IncludeGraph read_includes(const fs::path& src) {
  IncludeGraph graph;
  const std::regex include(R"(^\s*#\s*include\s+"([^"/]+)/)");
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    const fs::path relative = entry.path().lexically_relative(src);
    const std::string module = relative.begin()->string();
    graph[module];
    std::ifstream file(entry.path());
    std::string line;
    std::smatch match;
    while (std::getline(file, line)) {
      if (!std::regex_search(line, match, include)) continue;
      const std::string target = match[1];
      if (target != module && fs::is_directory(src / target)) graph[module].emplace(target, relative.string());
    }
  }
  return graph;
}

// The groups of modules that reach each other (Tarjan's strongly connected components),
// only those of more than one module.
std::vector<std::vector<std::string>> cycles(const IncludeGraph& graph) {
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::vector<std::string>> found;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& module) {
    index[module] = low[module] = next++;
    stack.push_back(module);
    on_stack.insert(module);
    for (const auto& [target, _] : graph.at(module)) {
      if (!index.contains(target)) {
        visit(target);
        low[module] = std::min(low[module], low[target]);
      } else if (on_stack.contains(target)) {
        low[module] = std::min(low[module], index[target]);
      }
    }
    if (low[module] != index[module]) return;
    std::vector<std::string> group;
    std::string member;
    do {
      member = stack.back();
      stack.pop_back();
      on_stack.erase(member);
      group.push_back(member);
    } while (member != module);
    if (group.size() > 1) found.push_back(group);
  };
  for (const auto& [module, _] : graph) {
    if (!index.contains(module)) visit(module);
  }
  return found;
}

std::string describe(const IncludeGraph& graph, const std::vector<std::string>& group) {
  std::string text;
  for (const std::string& from : group) {
    for (const auto& [to, file] : graph.at(from)) {
      if (std::find(group.begin(), group.end(), to) != group.end()) text += "\n  " + from + " -> " + to + " (" + file + ")";
    }
  }
  return text;
}

TEST(Layers, NoModuleOfSrcIncludesOneThatIncludesItBack) {
  const IncludeGraph graph = read_includes(fs::path(TIRNEL_TEST_SOURCE_DIR) / ".." / "src");
  ASSERT_GT(graph.size(), 10u);
  for (const auto& group : cycles(graph)) ADD_FAILURE() << "an include cycle:" << describe(graph, group);
}

TEST(Layers, ACycleIsFoundAndNamed) {
  const IncludeGraph graph{{"a", {{"b", "a/x.cpp"}}}, {"b", {{"c", "b/y.h"}}}, {"c", {{"a", "c/z.cpp"}}}, {"d", {{"a", "d/w.cpp"}}}};
  const auto found = cycles(graph);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(std::set<std::string>(found[0].begin(), found[0].end()), (std::set<std::string>{"a", "b", "c"}));
  EXPECT_NE(describe(graph, found[0]).find("c -> a (c/z.cpp)"), std::string::npos);
}

}  // namespace
}  // namespace tirnel::layers
