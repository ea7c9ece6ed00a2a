// The built program with "--mcp": lines in on standard input, replies compared
// byte for byte on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <thread>

#include "json/writer.h"
#include "notes/note_record.h"
#include "support/temp_dir.h"

namespace tirnel::mcp {
namespace {

struct Run {
  std::string out;
  std::string err;
  int status = -1;
};

std::string drain(int fd) {
  std::string all;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return all;
}

// With `close_output`, the client closes its end of standard output before writing;
// `in_child` runs in the new process before the program starts.
Run run_server(const std::vector<std::string>& args, const std::string& input, bool close_output = false,
               const std::function<void()>& in_child = {}) {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (in_child) in_child();
    std::vector<char*> argv{const_cast<char*>(TIRNEL_EXECUTABLE)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(TIRNEL_EXECUTABLE, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  Run run;
  if (close_output) ::close(out[0]);
  std::thread reader([&] {
    if (!close_output) run.out = drain(out[0]);
  });
  std::thread error_reader([&] { run.err = drain(err[0]); });
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  reader.join();
  error_reader.join();
  ::waitpid(child, &run.status, 0);
  return run;
}

TEST(ServerProcess, AnswersLineByLineAndEndsWithItsInput) {
  testing::TempDir data;
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
      "\n"
      " \t \n"
      "hello\n"
      "{\"jsonrpc\":\"2.0\",\"id\":\"b\",\"method\":\"ping\"}\r\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"list_meetings\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}";
  const auto run = run_server({"--mcp", "--data", data.path().string()}, input);
  EXPECT_EQ(run.out,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
            "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
            "{\"id\":\"b\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"
            "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\n  \\\"meetings\\\": []\\n}\","
            "\"type\":\"text\"}],\"structuredContent\":{\"meetings\":[]}}}\n"
            "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(ServerProcess, ServesTheDataFoldersNotesAndStopsAtInvalidUtf8) {
  testing::TempDir data;
  std::filesystem::create_directories(data.path() / "notes");
  const notes::Note note{77, "meeting", "Ünïcode ✓", {}, 0, {}, "Some notes"};
  testing::write_file(data.path() / "notes" / "77.json", json::to_text(note, json::Layout::Pretty));
  const std::string input =
      "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"get_meeting\",\"arguments\":{\"id\":77}}}\n"
      "{\"id\":2,\"method\":\"ping\"}\xff\n"
      "{\"id\":3,\"method\":\"ping\"}\n";
  const auto run = run_server({"--data", data.path().string(), "--mcp"}, input);
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_NE(run.out.find("\"title\":\"Ünïcode ✓\""), std::string::npos);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(ServerProcess, AClientThatClosedItsOutputDoesNotKillTheServer) {
  testing::TempDir data;
  const auto run = run_server({"--mcp", "--data", data.path().string()},
                              "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n", true);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// Without a home the application has no data folder: the server reads no folder in its place,
// such as one of the application's name below the working folder.
TEST(ServerProcess, WithoutAHomeOnlyTheDataArgumentNamesTheFolder) {
  testing::TempDir working;
  const std::filesystem::path planted = working.path() / "app.tirnel.desktop";
  std::filesystem::create_directories(planted / "notes");
  const notes::Note note{77, "meeting", "Planted", {}, 0, {}, "Some notes"};
  testing::write_file(planted / "notes" / "77.json", json::to_text(note, json::Layout::Pretty));
  const std::string input =
      "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"get_meeting\",\"arguments\":{\"id\":77}}}\n";
  auto homeless = [&] {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    if (::chdir(working.path().c_str()) != 0) ::_exit(126);
  };

  const auto refused = run_server({"--mcp"}, input, false, homeless);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "Tirnel: no data folder: neither HOME nor XDG_DATA_HOME is an absolute path, and no --data names one\n");
  ASSERT_TRUE(WIFEXITED(refused.status));
  EXPECT_EQ(WEXITSTATUS(refused.status), 1);

  const auto named = run_server({"--mcp", "--data", planted.string()}, input, false, homeless);
  EXPECT_NE(named.out.find("\"title\":\"Planted\""), std::string::npos) << named.out;
  ASSERT_TRUE(WIFEXITED(named.status));
  EXPECT_EQ(WEXITSTATUS(named.status), 0);
}

// A request of `bytes` bytes whose parameters are a long array of zeros, the shape whose
// parsed tree is many times the text's size.
std::string padded_ping(std::string_view id, std::size_t bytes) {
  std::string line = "{\"id\":" + std::string(id) + ",\"method\":\"ping\",\"params\":{\"pad\":[0";
  const std::string end = "]}}";
  while (line.size() + end.size() + 2 <= bytes) line += ",0";
  return line + end + "\n";
}

TEST(ServerProcess, LongLinesUnderLittleMemoryAreAnsweredOrRefusedAndServingGoesOn) {
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's allocator ends the process where an allocation would fail";
#endif
  // A server that ends early must fail the test, not end it by a write to its closed input.
  std::signal(SIGPIPE, SIG_IGN);
  testing::TempDir data;
  const std::string input = padded_ping("1.5", std::size_t{7} << 19) + padded_ping("1", std::size_t{16} << 20) +
                            padded_ping("1.5", std::size_t{20} << 20) + "{\"id\":2,\"method\":\"ping\"}\n";
  auto little_memory = [] {
    // One thread of the linear algebra library, whose pool of every processor's buffers
    // takes more address space than the cap.
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    const rlim_t limit = rlim_t{1100} << 20;
    const rlimit cap{limit, limit};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(125);
  };
  const auto run = run_server({"--mcp", "--data", data.path().string()}, input, false, little_memory);
  const std::string parse_error = "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";
  EXPECT_EQ(run.out, "{\"id\":1.5,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + parse_error + parse_error +
                         "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace
}  // namespace tirnel::mcp
