// Whole-program benchmark of the tool server: generates 2,000 meetings of one hour
// of transcript each in a temporary folder, then times search_meetings and
// list_meetings through `tirnel --mcp` (all cores and one core) beside ripgrep
// counting the same word over the same files, and reports the server's peak memory.
// Two more searches take that word 100,000 times and all the meetings' words at once.
//
//   bench_mcp_meetings [meetings [folder]]   (a given folder is kept afterwards)
#include <fmt/core.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/sample_meetings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kQueryWord = "kubernetes";

// A running `tirnel --mcp`, pinned to one core when asked.
class Server {
 public:
  Server(const fs::path& data, bool one_core) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (one_core) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(0, &set);
        sched_setaffinity(0, sizeof set, &set);
      }
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      ::execl(TIRNEL_EXECUTABLE, TIRNEL_EXECUTABLE, "--mcp", "--data", data.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Server() {
    std::fclose(to_);
    int status;
    ::waitpid(pid_, &status, 0);
    std::fclose(from_);
  }

  // Sends one request and returns the seconds until its whole reply line came back.
  double time_call(const std::string& request, std::string& reply) {
    const auto start = Clock::now();
    std::fputs(request.c_str(), to_);
    std::fputc('\n', to_);
    std::fflush(to_);
    reply.clear();
    int c;
    while ((c = std::fgetc(from_)) != EOF && c != '\n') reply += static_cast<char>(c);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Peak resident memory in bytes.
  std::uintmax_t peak_memory() const {
    std::ifstream status(fmt::format("/proc/{}/status", pid_));
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

 private:
  pid_t pid_;
  FILE* to_;
  FILE* from_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double time_command(const std::string& command) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return median(runs);
}

struct Figures {
  double search;
  double repeated;    // the query word 100,000 times
  double vocabulary;  // every word the meetings are made of, once
  double list;
  std::uintmax_t peak;
  std::size_t found;
};

std::string search_call(const std::string& query) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"search_meetings","arguments":{{"query":"{}","limit":50}}}}}})",
      query);
}

Figures measure(const fs::path& data, bool one_core) {
  Server server(data, one_core);
  const std::string search = search_call(kQueryWord);
  std::string words;
  for (int i = 0; i < 100'000; ++i) words += fmt::format("{} ", kQueryWord);
  const std::string repeated = search_call(words);
  words.clear();
  for (const std::string& word : tirnel::testing::sample_vocabulary()) words += word + ' ';
  const std::string vocabulary = search_call(words);
  const std::string list =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_meetings","arguments":{}}})";
  std::string reply;
  std::vector<double> searches, repeats, vocabularies, lists;
  for (int i = 0; i < 5; ++i) {
    searches.push_back(server.time_call(search, reply));
    lists.push_back(server.time_call(list, reply));
  }
  server.time_call(search, reply);
  std::size_t found = 0;
  for (std::size_t at = reply.find("\"excerpts\""); at != std::string::npos; at = reply.find("\"excerpts\"", at + 1))
    ++found;
  // The peak of the ordinary calls, before the long queries' lines.
  const std::uintmax_t peak = server.peak_memory();
  for (int i = 0; i < 5; ++i) {
    repeats.push_back(server.time_call(repeated, reply));
    vocabularies.push_back(server.time_call(vocabulary, reply));
  }
  return {median(searches), median(repeats), median(vocabularies), median(lists), peak, found / 2};
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  char pattern[] = "/tmp/tirnel-bench-XXXXXX";
  const bool keep = argc > 2;
  const fs::path data = keep ? fs::path(argv[2]) : fs::path(::mkdtemp(pattern));
  const auto notes = data / "notes";
  const auto start = Clock::now();
  const auto bytes = tirnel::testing::write_sample_meetings(notes, count);
  // The meetings are dated from November 2023 on: a retention of a century keeps them all.
  std::ofstream(data / "settings.json") << R"({"notes_days": 36500})";
  std::printf("generated %d meetings, %.1f MB, in %.1f s\n", count, static_cast<double>(bytes) / 1e6,
              std::chrono::duration<double>(Clock::now() - start).count());

  // Warm the page cache so that every run reads from memory.
  time_command(fmt::format("cat {}/*.json > /dev/null", notes.string()));
  const auto rg = time_command(fmt::format("rg -c -i {} {} > /dev/null", kQueryWord, notes.string()));
  const auto rg_one = time_command(fmt::format("rg -j1 -c -i {} {} > /dev/null", kQueryWord, notes.string()));
  const auto all = measure(data, false);
  const auto one = measure(data, true);

  std::printf("ripgrep -c (all cores)     %7.3f s\n", rg);
  std::printf("ripgrep -c -j1 (one core)  %7.3f s\n", rg_one);
  std::printf("search_meetings all cores  %7.3f s  (%.1f x ripgrep; %zu meetings found)\n", all.search, all.search / rg,
              all.found);
  std::printf("search_meetings one core   %7.3f s  (%.1f x ripgrep -j1)\n", one.search, one.search / rg_one);
  std::printf("  its word 100,000 times    %7.3f s  (one core %.3f s)\n", all.repeated, one.repeated);
  std::printf("  the meetings' %zu words  %7.3f s  (one core %.3f s)\n", tirnel::testing::sample_vocabulary().size(),
              all.vocabulary, one.vocabulary);
  std::printf("list_meetings all cores    %7.3f s\n", all.list);
  std::printf("list_meetings one core     %7.3f s\n", one.list);
  std::printf("peak memory all cores      %7.1f MB  (%.2f x the notes on disk)\n", static_cast<double>(all.peak) / 1e6,
              static_cast<double>(all.peak) / static_cast<double>(bytes));
  std::printf("peak memory one core       %7.1f MB  (%.2f x the notes on disk)\n", static_cast<double>(one.peak) / 1e6,
              static_cast<double>(one.peak) / static_cast<double>(bytes));
  if (!keep) fs::remove_all(data);
  return 0;
}
