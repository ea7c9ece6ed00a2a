// The switch between the tool server and the desktop application, the context thread and
// the handling of a later launch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include "main/app_main.h"
#include "main/shell_context.h"
#include "runtime/thread.h"
#include "shell/headless_host.h"

namespace tirnel::main {
namespace {

// An argument counts when it equals "--mcp" as a whole, in any place, even as the first. Another
// case, a single dash, an attached value or a space around it makes it a different argument.
TEST(ToolServerSwitch, OnlyTheExactArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool tool_server;
  };
  for (const Case& c : std::vector<Case>{
           {{"tirnel", "--mcp"}, true},
           {{"tirnel", "--background", "--mcp"}, true},
           {{"tirnel", "--mcp", "--data", "/x"}, true},
           {{"--mcp"}, true},  // the program path counts too
           {{"tirnel"}, false},
           {{"tirnel", "--MCP"}, false},
           {{"tirnel", "-mcp"}, false},
           {{"tirnel", "--mcp=1"}, false},
           {{"tirnel", " --mcp"}, false},
           {{"tirnel", "--mcp "}, false},
           {{"tirnel", "--data", "--mcpx"}, false},
       }) {
    EXPECT_EQ(wants_tool_server(c.args), c.tool_server) << ::testing::PrintToString(c.args);
  }
}

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  std::string name;
  std::size_t stack = 0;
  // The callback runs on the new thread and fills the two locals by reference. They are read after
  // the call has returned its context.
  shell::Context context = build_context_on_thread([&] {
    name = runtime::current_thread_name();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return context_thread();
  });
  EXPECT_EQ(name, "tirnel-context");
  // The system may round a stack size up, so more than 8 MiB is accepted and less is not.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(context.identity.product_name, "Tirnel");
  ASSERT_NE(context.window("pill"), nullptr);
}

TEST(ContextThreadDeathTest, AThrowWhileBuildingEndsTheProcessWith101) {
  // The statement runs in a child process, so the exit with code 101 ends that child and not the
  // test program.
  EXPECT_EXIT(build_context_on_thread([]() -> shell::Context { throw std::runtime_error("broken entry"); }),
              ::testing::ExitedWithCode(101),
              // A substring, not a regular expression: regexec hangs under AddressSanitizer.
              ::testing::HasSubstr("the generated shell context panicked during its creation: broken entry"));
}

TEST(SecondInstance, ShowsTheMainWindowWhenNoDeveloperSwitchWasGiven) {
  auto fake = std::make_unique<shell::HeadlessHost>();
  // The reference is taken before the pointer moves into the app, which owns the host from then
  // on. It stays valid as long as the app does.
  shell::HeadlessHost& host = *fake;
  shell::App app(build_shell_context(), std::move(fake), nullptr);
  on_second_instance(app, {"/usr/bin/tirnel"}, "/home");
  // Asserted first, because at() below throws when the window was not created.
  ASSERT_EQ(host.windows.count("main"), 1u);
  EXPECT_TRUE(host.windows.at("main").visible);
  EXPECT_TRUE(host.windows.at("main").focused);
}

}  // namespace
}  // namespace tirnel::main
