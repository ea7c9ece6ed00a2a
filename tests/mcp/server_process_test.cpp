// The built program with "--mcp": lines in on standard input, replies compared
// byte for byte on standard output.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "mcp/dates.h"
#include "notes/note_record.h"
#include "support/address_space.h"
#include "support/descriptors.h"
#include "support/own_namespaces.h"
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

struct Started {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // the client's ends
};

// `in_child` runs in the new process before the program starts.
Started start_server(const std::vector<std::string>& args, const std::function<void()>& in_child = {}) {
  int in[2], out[2], err[2];
  // Closed on exec: a server started meanwhile on another thread must not hold this one's
  // input open.
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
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
  return {child, in[1], out[0], err[0]};
}

// Writes `input`, ends the server's input and collects all it wrote until it ended; with
// `close_output`, the client closes its end of standard output before writing.
Run finish_server(const Started& server, const std::string& input, bool close_output = false) {
  Run run;
  if (close_output) ::close(server.out);
  std::thread reader([&] {
    if (!close_output) run.out = drain(server.out);
  });
  std::thread error_reader([&] { run.err = drain(server.err); });
  EXPECT_EQ(::write(server.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(server.in);
  reader.join();
  error_reader.join();
  ::waitpid(server.pid, &run.status, 0);
  return run;
}

Run run_server(const std::vector<std::string>& args, const std::string& input, bool close_output = false,
               const std::function<void()>& in_child = {}) {
  return finish_server(start_server(args, in_child), input, close_output);
}

// The id of a meeting created `days` days ago by the real clock, which the server runs on:
// it keeps only what the retention in force keeps.
std::uint64_t days_ago(int days) {
  const auto now = std::chrono::system_clock::now() - std::chrono::days(days);
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

// Writes a meeting with `id`, `title` and `notes` into the notes folder of `data`.
void write_meeting(const std::filesystem::path& data, std::uint64_t id, const std::string& title,
                   const std::string& notes = "Some notes") {
  std::filesystem::create_directories(data / "notes");
  const notes::Note note{id, "meeting", title, {}, 0, {}, notes};
  testing::write_file(data / "notes" / (std::to_string(id) + ".json"), json::to_text(note, json::Layout::Pretty));
}

std::string get_meeting_call(std::uint64_t id) {
  return "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"get_meeting\",\"arguments\":{\"id\":" +
         std::to_string(id) + "}}}\n";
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
  const std::uint64_t id = days_ago(1);
  write_meeting(data.path(), id, "Ünïcode ✓");
  const std::string input = get_meeting_call(id) +
                            "{\"id\":2,\"method\":\"ping\"}\xff\n"
                            "{\"id\":3,\"method\":\"ping\"}\n";
  const auto run = run_server({"--data", data.path().string(), "--mcp"}, input);
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_NE(run.out.find("\"title\":\"Ünïcode ✓\""), std::string::npos);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// A data folder whose settings were never saved runs with the default retention of 90 days:
// the Notes view hides a meeting older than that, and so does the server.
TEST(ServerProcess, WithoutASettingsFileTheDefaultRetentionLeavesOldMeetingsOut) {
  testing::TempDir data;
  write_meeting(data.path(), days_ago(100), "Past the retention");
  write_meeting(data.path(), days_ago(10), "Within the retention");
  const auto run = run_server({"--mcp", "--data", data.path().string()},
                              "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_meetings\"}}\n");
  ASSERT_FALSE(std::filesystem::exists(data.path() / "settings.json"));
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  const auto listed = nlohmann::json::parse(run.out)["result"]["structuredContent"]["meetings"];
  ASSERT_EQ(listed.size(), 1u) << run.out;
  EXPECT_EQ(listed[0]["title"], "Within the retention");
  EXPECT_EQ(run.err, "");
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
  const std::uint64_t id = days_ago(1);
  write_meeting(planted, id, "Planted");
  const std::string input = get_meeting_call(id);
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

// A tools/call line of request `id`.
std::string tool_call(int id, const std::string& tool, const nlohmann::json& arguments) {
  return nlohmann::json({{"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}})
             .dump() +
         "\n";
}

// The results of the server's reply lines, in the order of their ids 1, 2, ...
std::vector<nlohmann::json> results(const std::string& out) {
  std::vector<nlohmann::json> answers;
  std::size_t from = 0;
  for (std::size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
    const auto reply = nlohmann::json::parse(out.substr(from, end - from));
    EXPECT_EQ(reply["id"], answers.size() + 1) << reply.dump();
    answers.push_back(reply["result"]);
  }
  return answers;
}

// Whether the child exited as one whose system allows no namespace of its own.
constexpr int kNoNamespaces = 77;
bool had_no_namespaces(const Run& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == kNoNamespaces; }

// One meeting file fails every read, as on a bad sector: each tool serves the other meetings, an
// answer that may lack that one names it, and asked for by its id it is said to be unreadable,
// not missing. A meeting that no answer could hold (before "since") is not named.
TEST(ServerProcess, AMeetingFileThatFailsEveryReadIsNamedAndTheOthersAreServed) {
  testing::TempDir data;
  const std::uint64_t served = days_ago(1), failing = days_ago(3);
  write_meeting(data.path(), served, "Served", "## Next steps\n- Send the deck");
  write_meeting(data.path(), failing, "Failing", "## Next steps\n- Book the room");
  const std::string failing_file = (data.path() / "notes" / (std::to_string(failing) + ".json")).string();
  const std::string since_then = format_date(days_ago(2)).substr(0, 10);
  const std::string input = tool_call(1, "list_meetings", nlohmann::json::object()) +
                            tool_call(2, "search_meetings", {{"query", "next"}}) +
                            tool_call(3, "list_action_items", nlohmann::json::object()) +
                            tool_call(4, "get_meeting", {{"id", std::to_string(failing)}}) +
                            tool_call(5, "get_meeting", {{"id", std::to_string(served)}}) +
                            tool_call(6, "list_meetings", {{"since", since_then}}) +
                            tool_call(7, "list_action_items", {{"since", since_then}});
  const auto run = run_server({"--mcp", "--data", data.path().string()}, input, false, [&] {
    if (!testing::enter_own_namespaces() || !testing::mount_failing_file(failing_file.c_str())) ::_exit(kNoNamespaces);
  });
  if (had_no_namespaces(run)) GTEST_SKIP() << "no user namespace to hold a failing file";
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  const auto answers = results(run.out);
  ASSERT_EQ(answers.size(), 7u) << run.out;

  nlohmann::json left_out = nlohmann::json::array();
  left_out.push_back({{"date", format_date(failing)},
                      {"id", std::to_string(failing)},
                      {"why", "Its file couldn't be read: Input/output error."}});
  for (const std::size_t call : {0, 1}) {
    SCOPED_TRACE(call + 1);
    ASSERT_FALSE(answers[call].contains("isError")) << answers[call].dump();
    const auto& value = answers[call]["structuredContent"];
    ASSERT_EQ(value["meetings"].size(), 1u) << value.dump();
    EXPECT_EQ(value["meetings"][0]["title"], "Served");
    EXPECT_EQ(value["left_out"], left_out);
    EXPECT_EQ(nlohmann::json::parse(answers[call]["content"][0]["text"].get<std::string>()), value);
  }
  ASSERT_FALSE(answers[2].contains("isError")) << answers[2].dump();
  const auto& items = answers[2]["structuredContent"];
  ASSERT_EQ(items["action_items"].size(), 1u) << items.dump();
  EXPECT_EQ(items["action_items"][0]["item"], "Send the deck");
  EXPECT_EQ(items["left_out"], left_out);

  EXPECT_EQ(answers[3]["content"][0]["text"], "Couldn't read that meeting on this PC: Input/output error.");
  EXPECT_EQ(answers[3]["isError"], true);
  EXPECT_EQ(answers[4]["structuredContent"]["title"], "Served");
  EXPECT_FALSE(answers[4]["structuredContent"].contains("left_out"));
  for (const std::size_t call : {5, 6}) {
    SCOPED_TRACE(call + 1);
    EXPECT_FALSE(answers[call]["structuredContent"].contains("left_out")) << answers[call].dump();
  }
  EXPECT_EQ(answers[5]["structuredContent"]["meetings"].size(), 1u);
  EXPECT_EQ(run.err, "");
}

// A failing file whose name tells no meeting (one the user put there) may hold any: every answer
// names the file, and get_meeting of an id that no meeting served has does not call it missing.
TEST(ServerProcess, AFailingFileThatNamesNoMeetingIsNamedByItsFileName) {
  testing::TempDir data;
  const std::uint64_t served = days_ago(1);
  write_meeting(data.path(), served, "Served");
  const std::string failing_file = (data.path() / "notes" / "copy.json").string();
  testing::write_file(failing_file, "");
  const std::string input = tool_call(1, "list_meetings", {{"since", format_date(served).substr(0, 10)}}) +
                            tool_call(2, "get_meeting", {{"id", served + 1}}) +
                            tool_call(3, "get_meeting", {{"id", served}});
  const auto run = run_server({"--mcp", "--data", data.path().string()}, input, false, [&] {
    if (!testing::enter_own_namespaces() || !testing::mount_failing_file(failing_file.c_str())) ::_exit(kNoNamespaces);
  });
  if (had_no_namespaces(run)) GTEST_SKIP() << "no user namespace to hold a failing file";
  const auto answers = results(run.out);
  ASSERT_EQ(answers.size(), 3u) << run.out;
  EXPECT_EQ(answers[0]["structuredContent"]["left_out"],
            nlohmann::json::parse(R"([{"file": "copy.json", "why": "Its file couldn't be read: Input/output error."}])"));
  EXPECT_EQ(answers[0]["structuredContent"]["meetings"].size(), 1u);
  EXPECT_EQ(answers[1]["content"][0]["text"],
            "No meeting with that id could be read on this PC: its file may be copy.json, which couldn't be read "
            "(Input/output error).");
  EXPECT_EQ(answers[2]["structuredContent"]["title"], "Served");
}

// A notes path that is a regular file, or a folder this user may not read, holds no meetings the
// server can serve: the tools answer as for a missing folder, and the log (standard error) says
// why, once while the reason stays.
TEST(ServerProcess, ANotesFolderThatIsNoFolderOrMayNotBeReadAnswersNoMeetingsAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& notes)> make;
    std::string reason;
    bool unprivileged;  // read with no privilege over files, not even as root
  };
  const Case cases[] = {
      {"a regular file", [](const std::filesystem::path& notes) { testing::write_file(notes, "{}"); }, "Not a directory", false},
      {"a folder that may not be read",
       [](const std::filesystem::path& notes) {
         write_meeting(notes.parent_path(), days_ago(1), "Hidden");
         std::filesystem::permissions(notes, std::filesystem::perms::none);
       },
       "Permission denied", true},
  };
  const std::uint64_t id = days_ago(1);
  const std::string input = tool_call(1, "list_meetings", nlohmann::json::object()) +
                            tool_call(2, "search_meetings", {{"query", "hidden"}}) +
                            tool_call(3, "list_action_items", nlohmann::json::object()) +
                            tool_call(4, "get_meeting", {{"id", id}});
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    testing::TempDir data;
    const auto notes = data.path() / "notes";
    each.make(notes);
    const auto run = run_server({"--mcp", "--data", data.path().string()}, input, false, [&each] {
      if (each.unprivileged && !testing::enter_own_namespaces()) ::_exit(kNoNamespaces);
    });
    if (each.unprivileged) std::filesystem::permissions(notes, std::filesystem::perms::owner_all);
    if (had_no_namespaces(run)) GTEST_SKIP() << "no user namespace to read without privilege";
    const auto answers = results(run.out);
    ASSERT_EQ(answers.size(), 4u) << run.out;
    EXPECT_EQ(answers[0]["structuredContent"], nlohmann::json::parse(R"({"meetings": []})"));
    EXPECT_EQ(answers[1]["structuredContent"], nlohmann::json::parse(R"({"meetings": []})"));
    EXPECT_EQ(answers[2]["structuredContent"], nlohmann::json::parse(R"({"action_items": []})"));
    EXPECT_EQ(answers[3]["content"][0]["text"], "No meeting with that id on this PC.");
    EXPECT_EQ(run.err, fmt::format("Tirnel: the notes folder {} can't be read ({}), so no meetings are served.\n",
                                   notes.string(), each.reason));
  }
}

// A request of `bytes` bytes (line feed included) whose parameters are one long array of
// `element`s, the shape whose parsed tree is many times the text's size; with `quoted`, the
// same characters stand inside one text, whose tree is no larger than the line.
std::string padded_ping(std::string_view id, std::size_t bytes, std::string_view element = "0", bool quoted = false) {
  std::string line = "{\"id\":" + std::string(id) + ",\"method\":\"ping\",\"params\":{\"pad\":" + (quoted ? "\"" : "[");
  line += element;
  const std::string end = std::string(quoted ? "\"" : "]") + "}}";
  while (line.size() + end.size() + element.size() + 2 <= bytes) (line += ',') += element;
  return line + end + "\n";
}

// The next line the server writes on `fd`, without its line feed; what came by `deadline`
// when no whole line did.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char c = 0;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return line;
    if (::read(fd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

// Under a cap on its address space a little above what it holds when serving, as a client
// that runs the server in a sandbox may set, a line within the byte bound either fits what
// is left or is refused before it is read into a tree; over and over, and serving goes on.
TEST(ServerProcess, LongLinesUnderLittleMemoryAreAnsweredOrRefusedAndServingGoesOn) {
  if (!testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  // A server that ends early must fail the test, not end it by a write to its closed input.
  std::signal(SIGPIPE, SIG_IGN);
  testing::TempDir data;
  const Started server = start_server({"--mcp", "--data", data.path().string()}, [] {
    // One thread of the linear algebra library, whose pool of every processor's buffers
    // would be most of what the server holds.
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  });
  const std::string first = "{\"id\":0,\"method\":\"ping\"}\n";
  ASSERT_EQ(::write(server.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ASSERT_EQ(read_line(server.out, std::chrono::steady_clock::now() + std::chrono::seconds(20)),
            "{\"id\":0,\"jsonrpc\":\"2.0\",\"result\":{}}");
  ASSERT_TRUE(testing::cap_address_space(server.pid, std::size_t{150} << 20));

  const std::size_t near_bound = (std::size_t{4} << 20) - 1024;
  const std::string parse_error = "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";
  std::string input, expected;
  for (int round = 0; round < 5; ++round) {
    input += padded_ping("1", near_bound) + padded_ping("2", near_bound, "{}") +
             padded_ping("1.5", near_bound, "{}", /*quoted=*/true);
    expected += parse_error + parse_error + "{\"id\":1.5,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  }
  input += padded_ping("3", std::size_t{16} << 20) + padded_ping("3", std::size_t{20} << 20, "0", true) +
           "{\"id\":4,\"method\":\"ping\"}\n";
  expected += parse_error + parse_error + "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  const auto run = finish_server(server, input);
  EXPECT_TRUE(run.out == expected) << run.out.substr(0, 400);
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// Reads of a note file larger than a cap on the address space leaves fail, over and over, each
// call answered with an error that says so: they close what they opened, so that after more
// failed calls than the server has descriptors to spare it holds as many as before, and once
// the large file is gone a search is served in full rather than answered with no meetings.
TEST(ServerProcess, ReadsThatFailUnderLittleMemoryCloseTheirFilesAndServingGoesOnInFull) {
  if (!testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  std::signal(SIGPIPE, SIG_IGN);
  testing::TempDir data;
  const std::uint64_t id = days_ago(1);
  write_meeting(data.path(), id, "Quarterly review", "The budget is agreed.");
  // Sparse: its size tells the reader to make room for all of it, which the cap refuses.
  const std::filesystem::path large = data.path() / "notes" / (std::to_string(days_ago(2)) + ".json");
  testing::write_file(large, "");
  std::filesystem::resize_file(large, std::size_t{200} << 20);
  constexpr rlim_t kDescriptors = 64;
  const Started server = start_server({"--mcp", "--data", data.path().string()}, [] {
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    rlimit few{};
    ::getrlimit(RLIMIT_NOFILE, &few);
    few.rlim_cur = kDescriptors;
    ::setrlimit(RLIMIT_NOFILE, &few);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string first = "{\"id\":0,\"method\":\"ping\"}\n";
  ASSERT_EQ(::write(server.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ASSERT_EQ(read_line(server.out, deadline), "{\"id\":0,\"jsonrpc\":\"2.0\",\"result\":{}}");
  const std::size_t held = testing::open_descriptors(server.pid);
  ASSERT_GT(held, 0u);
  ASSERT_TRUE(testing::cap_address_space(server.pid, std::size_t{100} << 20));

  const auto search = [](int call) {
    return fmt::format(R"({{"id":{},"method":"tools/call","params":{{"name":"search_meetings","arguments":{{"query":"budget"}}}}}})"
                       "\n",
                       call);
  };
  const int calls = static_cast<int>(kDescriptors) + 16;
  std::string input;
  for (int call = 1; call <= calls; ++call) input += search(call);
  ASSERT_EQ(::write(server.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  int failed = 0;
  for (int call = 1; call <= calls; ++call) {
    const std::string line = read_line(server.out, deadline);
    const auto answer = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << line;
    EXPECT_EQ(answer["id"], call);
    if (answer.contains("error") || (answer.contains("result") && answer["result"].value("isError", false))) {
      ++failed;
    } else {
      ADD_FAILURE() << "call " << call << " answered as a success: " << line;
      break;
    }
  }
  EXPECT_EQ(failed, calls);
  EXPECT_EQ(testing::open_descriptors(server.pid), held);

  std::filesystem::remove(large);
  const std::string again = search(calls + 1);
  ASSERT_EQ(::write(server.in, again.data(), again.size()), static_cast<ssize_t>(again.size()));
  const std::string line = read_line(server.out, deadline);
  const auto answer = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(answer.is_object() && answer.contains("result")) << line;
  const auto found = answer["result"].value("structuredContent", nlohmann::json::object()).value("meetings", nlohmann::json());
  ASSERT_EQ(found.size(), 1u) << line;
  EXPECT_EQ(found[0]["title"], "Quarterly review");
  const auto run = finish_server(server, "");
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// What a server started afresh answered to one request and to a ping after it, with its
// address space capped, once it had answered a first ping, at `headroom` above what it held
// then; without a cap, also how much more address space the request took at its peak.
struct Probe {
  std::string answer;
  std::string ping;
  int status = -1;
  std::size_t need = 0;
};

Probe probe(const std::filesystem::path& data, const std::string& request, std::optional<std::size_t> headroom) {
  const Started server = start_server({"--mcp", "--data", data.string()}, [] {
    // One thread of the linear algebra library, whose pool of every processor's buffers
    // would be most of what the server holds.
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string first = "{\"id\":0,\"method\":\"ping\"}\n";
  Probe probe;
  EXPECT_EQ(::write(server.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  EXPECT_EQ(read_line(server.out, deadline), "{\"id\":0,\"jsonrpc\":\"2.0\",\"result\":{}}");
  const std::size_t before = testing::address_space_bytes(server.pid);
  if (headroom) EXPECT_TRUE(testing::cap_address_space(server.pid, *headroom));
  const std::string input = request + "{\"id\":2,\"method\":\"ping\"}\n";
  EXPECT_EQ(::write(server.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // Read in blocks: an answer may run to megabytes.
  std::string lines;
  char block[1 << 16];
  for (std::size_t ends = 0; ends < 2 && std::chrono::steady_clock::now() < deadline;) {
    pollfd ready{server.out, POLLIN, 0};
    if (::poll(&ready, 1, 1000) <= 0) continue;
    const ssize_t got = ::read(server.out, block, sizeof block);
    if (got <= 0) break;
    lines.append(block, static_cast<std::size_t>(got));
    ends += static_cast<std::size_t>(std::count(block, block + got, '\n'));
  }
  const std::size_t end = lines.find('\n');
  probe.answer = lines.substr(0, end);
  if (end != std::string::npos) probe.ping = lines.substr(end + 1, lines.find('\n', end + 1) - end - 1);
  probe.need = testing::address_space_peak_bytes(server.pid) - before;
  const Run run = finish_server(server, "");
  probe.status = run.status;
  return probe;
}

// A request under a cap somewhere between none and all of the address space it needs meets
// memory running short at some allocation on its road; the request is answered with an error
// wherever that is, and the server answers the ping after it. Each road is tried at sixteen
// caps below what the request took without one, so that where its allocations fall in a build
// does not matter, and once with room to spare, where it is answered in full.
TEST(ServerProcess, ARequestThatMemoryCannotServeIsAnsweredWithAnErrorAndServingGoesOn) {
  if (!testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  std::signal(SIGPIPE, SIG_IGN);
  testing::TempDir empty, large_notes, many_items;
  const std::uint64_t id = days_ago(1);
  std::string notes;
  while (notes.size() < (std::size_t{4} << 20)) notes += "A line of the meeting's notes\n";
  write_meeting(large_notes.path(), id, "Large notes", notes);
  std::string items = "## Next steps\n";
  for (int item = 0; item < 20'000; ++item) items += fmt::format("- Item {}\n", item);
  write_meeting(many_items.path(), id, "Many items", items);

  const std::string pong = "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}";
  const std::string errors[] = {
      "{\"error\":{\"code\":-32603,\"message\":\"Internal error\"},\"id\":1,\"jsonrpc\":\"2.0\"}",
      "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}",
      // A note file that memory cannot hold.
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Couldn't read the meetings on this PC: "
      "Cannot allocate memory.\",\"type\":\"text\"}],\"isError\":true}}",
  };
  struct Road {
    const char* name;
    std::filesystem::path data;
    std::string request;
  };
  const Road roads[] = {
      // Read into a line that grows as it is read.
      {"a long line", empty.path(), padded_ping("1", (std::size_t{4} << 20) - 1024, "x", /*quoted=*/true)},
      // A reply of twice the notes, written after the meeting is read.
      {"a large reply", large_notes.path(), get_meeting_call(id)},
      // Twenty thousand action items: the JSON library allocates to free an object or an array.
      {"a result of many values", many_items.path(),
       "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_action_items\"}}\n"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const Probe free = probe(road.data, road.request, std::nullopt);
    ASSERT_EQ(free.ping, pong);
    ASSERT_TRUE(free.answer.starts_with("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":")) << free.answer.substr(0, 200);
    std::vector<std::size_t> headrooms;
    for (std::size_t step = 0; step < 16; ++step) headrooms.push_back(free.need * step / 16);
    headrooms.push_back(2 * free.need);
    // Four servers at a time, each capped on its own.
    std::vector<Probe> probes(headrooms.size());
    for (std::size_t first = 0; first < headrooms.size(); first += 4) {
      std::vector<std::future<void>> running;
      for (std::size_t i = first; i < std::min(first + 4, headrooms.size()); ++i) {
        running.push_back(std::async(std::launch::async, [&, i] { probes[i] = probe(road.data, road.request, headrooms[i]); }));
      }
      for (auto& done : running) done.get();
    }
    int refused = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const Probe& capped = probes[i];
      SCOPED_TRACE(fmt::format("{} MiB above what the server held", headrooms[i] >> 20));
      EXPECT_TRUE(WIFEXITED(capped.status)) << "ended by signal " << WTERMSIG(capped.status);
      EXPECT_EQ(WEXITSTATUS(capped.status), 0);
      EXPECT_EQ(capped.ping, pong);
      const bool error = std::find(std::begin(errors), std::end(errors), capped.answer) != std::end(errors);
      EXPECT_TRUE(error || capped.answer == free.answer) << capped.answer.substr(0, 200);
      refused += error;
    }
    EXPECT_GT(refused, 0) << "no cap met the road";
    EXPECT_LT(refused, static_cast<int>(probes.size())) << "room to spare did not serve it";
  }
}

}  // namespace
}  // namespace tirnel::mcp
