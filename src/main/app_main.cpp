#include "main/app_main.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "audio/speakers.h"
#include "http/client.h"
#include "main/dispatch.h"
#include "main/setup.h"
#include "main/shell_context.h"
#include "main/tool_server.h"
#include "main/tray.h"
#include "pill/show_main_window.h"
#include "platform/program_paths.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "shell/headless_host.h"
#include "shell/paths.h"
#include "task/dev_args.h"

namespace tirnel::main {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
// How long quitting waits for the work that still runs (a download, a call that is not
// answered); then the process ends without it.
constexpr std::chrono::seconds quit_patience{2};

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::_Exit(shell::fatal_exit_code);
}

// The host `make_host` gives, else the headless one.
std::unique_ptr<shell::Host> host_or_headless(const HostFactory& make_host) {
  if (make_host) {
    if (std::unique_ptr<shell::Host> host = make_host()) return host;
    std::fputs("Tirnel: no display could be opened; running without windows\n", stderr);
  }
  return std::make_unique<shell::HeadlessHost>();
}

}  // namespace

bool wants_tool_server(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--mcp") != args.end();
}

shell::Context context_thread() { return build_shell_context(); }

shell::Context build_context_on_thread(const std::function<shell::Context()>& body) {
  std::optional<shell::Context> context;
  std::string panic;
  auto thread = runtime::spawn_thread({"tirnel-context", context_stack_size}, [&] {
    try {
      context = body();
    } catch (const std::exception& error) {
      panic = error.what();
    } catch (...) {
      panic = "unknown exception";
    }
  });
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error().chain());
  thread->join();
  if (!context) {
    std::fprintf(stderr, "the generated shell context panicked during its creation: %s\n", panic.c_str());
    std::_Exit(shell::fatal_exit_code);
  }
  return std::move(*context);
}

void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string&) {
  if (!task::run_dev_args(app, args)) pill::show_main_window(app);
}

int app_main(int argc, char** argv, const HostFactory& make_host) {
  const std::vector<std::string> args(argv, argv + argc);
  if (wants_tool_server(args)) return run_tool_server(args);
  // Named before an update can replace the file: named afterwards, it could be the old
  // program, which a restart must not start again.
  const std::filesystem::path program = platform::program_paths().restart_path();

  OPENSSL_init_ssl(0, nullptr);

  auto socket_path = shell::instance_socket_path(application_identifier);
  if (!socket_path) fatal("error while building Tirnel: " + socket_path.error().chain());
  shell::Builder builder;
  builder.single_instance(*socket_path, [](shell::App& app, std::vector<std::string> later, std::string folder) {
    on_second_instance(app, later, folder);
  });
  builder.autostart_args({"--background"});
  builder.command_handler(handle_command);
  BackgroundWork background;
  builder.setup([args, &background](shell::App& app) { return setup_app(app, args, background); });

  shell::Context context = build_context_on_thread(context_thread);

  auto built = builder.build(std::move(context), host_or_headless(make_host), args);
  if (!built) fatal("error while building Tirnel: " + built.error().chain());
  std::unique_ptr<shell::App> app = std::move(built.value());
  if (!app) return 0;  // the running instance took this launch
  app->host().on_quit_signal([&app = *app] { quit_app(app); });

  int code = builder.run(*app);
  const bool restart = app->restart_requested();
  // The wait for what still runs is bounded, giving the speakers back included (a sound
  // server that hangs answers nothing): past it the process ends (or starts again) without it.
  const runtime::TimerId deadline = runtime::clock().schedule_after(quit_patience, [&program, argv, restart, code] {
    runtime::log(fmt::format("quit: work still running after {} seconds is left unfinished", quit_patience.count()));
    if (restart) execv(program.c_str(), argv);
    std::_Exit(code);
  });
  app->release_instance();
  http::stop_all_transfers();
  // A recording still running muted the speakers; nothing of this program unmutes them later.
  audio::give_back_speakers_at_exit();
  background.stop();
  runtime::clock().cancel(deadline);
  // A timer set for the application (a notice's end on the pill) would otherwise fire while it
  // is destroyed, or after.
  runtime::end_system_timers(std::chrono::seconds(1));
  if (restart) {
    app.reset();
    execv(program.c_str(), argv);
    fatal("restart failed");
  }
  app.reset();
  return code;
}

}  // namespace tirnel::main
