// Start-up of the desktop host: from starting a process to the first command answered in a
// page, that is GTK, the web engine's processes, the page from the application's origin
// with the script bridge, one call and its answer back in the page. Each run is a fresh
// process (this program again, with --child), since the engine starts once per process.
// Needs a display: run it inside scripts/desktop-session.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>

#include "main/shell_context.h"
#include "platform_linux/gtk_host.h"
#include "shell/app.h"
#include "support/page_assets.h"

namespace {

using namespace tirnel;

constexpr int report_fd = 3;

constexpr std::array<std::string_view, 2> main_window{"main", ""};
constexpr shell::Grant grants[] = {{"bench_first", main_window}, {"bench_answered", main_window}};
const shell::PermissionTable permissions{grants};

constexpr std::array<shell::WindowConfig, 1> windows{{
    {.label = "main", .page = "index.html", .title = "Tirnel", .create_at_start = true, .size = {940, 660}},
}};

// The child: tells the parent through `report_fd` once the page holds its first answer.
int run_child() {
  testing::PageAssets assets({
      {"/index.html", "<!doctype html><html><body><script src=\"page.js\"></script></body></html>"},
      {"/page.js",
       "window.__TIRNEL__.core.invoke('bench_first', {}).then(() => window.__TIRNEL__.core.invoke('bench_answered'));"},
  });
  auto host = platform_linux::make_gtk_host();
  if (!host) return 2;
  shell::Context context = main::build_shell_context();
  context.windows = windows;
  context.assets = &assets.table();
  context.permissions = &permissions;
  shell::App app(std::move(context), std::move(host), [](shell::App& app, shell::Invocation call) {
    call.reply(true, nullptr);
    if (call.command == "bench_answered") {
      (void)!write(report_fd, "1", 1);
      app.exit(0);
    }
  });
  return app.run(nullptr);
}

void start_to_first_answer(benchmark::State& state) {
  for (auto _ : state) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return state.SkipWithError("no pipe");
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], report_fd);
      execl("/proc/self/exe", "desktop_startup_bench", "--child", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    char byte = 0;
    const bool answered = read(pipe_fds[0], &byte, 1) == 1;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    close(pipe_fds[0]);
    waitpid(pid, nullptr, 0);
    if (!answered) return state.SkipWithError("the child answered nothing (no display?)");
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}
BENCHMARK(start_to_first_answer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return run_child();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
