#pragma once
// The interface commands the dispatcher knows: per command its name, the windows that may
// call it, whether it runs on the event-loop thread or as a task, which of the application
// handle and the shared state it receives, its keyed arguments with their JSON types, and
// its body. Each module adds the entries whose bodies it owns (register_<module>_commands).

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "json/json.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::commands {

enum class CommandKind { sync, async };

// The labels of the windows whose pages may call a command; an empty label names none.
using Callers = std::array<std::string_view, 2>;
inline constexpr Callers main_window{"main", ""};
inline constexpr Callers pill_window{"pill", ""};
inline constexpr Callers both_windows{"main", "pill"};

// The JSON type of a keyed argument.
enum class ArgType { integer, integer32, boolean, string, any, integer32_array, record };

struct ArgSpec {
  std::string_view key;  // the body's parameter name in lower camel case
  ArgType type;
  bool optional = false;         // absent or null: no value
  std::string_view record_name;  // for ArgType::record, e.g. "Settings"
  // Reads a present value into the body's type, or gives the reader's description of the
  // mismatch ("invalid type: ...", "invalid value: ...").
  runtime::Result<std::any> (*read)(const json::Value& value) = nullptr;
};

namespace detail {
template <class T, class C = json::Codec<T>>
runtime::Result<std::any> read_as(const json::Value& value) {
  auto read = json::from_value<T, C>(value);
  if (!read) return runtime::fail(read.take_error());
  return std::any(std::move(read).value());
}
}  // namespace detail

// The argument kinds of the table; the body reads them as std::uint64_t, std::uint32_t,
// bool, std::string, json::Value, std::vector<std::uint32_t> and the record type.
namespace arg {
ArgSpec integer(std::string_view key);
ArgSpec integer32(std::string_view key);
ArgSpec boolean(std::string_view key);
ArgSpec string(std::string_view key);
ArgSpec any(std::string_view key);
ArgSpec integer32_array(std::string_view key);
template <class T>
ArgSpec record(std::string_view key, std::string_view name) {
  return {key, ArgType::record, false, name, &detail::read_as<T>};
}
ArgSpec optional(ArgSpec spec);
}  // namespace arg

struct Injected {
  bool app = false;
  bool state = false;
};
inline constexpr Injected inject_none{};
inline constexpr Injected inject_app{true, false};
inline constexpr Injected inject_state{false, true};
inline constexpr Injected inject_app_state{true, true};

// One call with its arguments read: what a body receives.
class CommandCall {
 public:
  // `state` holds the shared state as a std::shared_ptr of its type, or nothing.
  CommandCall(shell::App& app, std::string command, std::any state,
              std::vector<std::pair<std::string_view, std::any>> args)
      : app_(&app), command_(std::move(command)), state_(std::move(state)), args_(std::move(args)) {}

  shell::App& app() const { return *app_; }
  // Only for entries that inject the state, in the type it was registered with.
  template <class State>
  State& state() const {
    return *std::any_cast<const std::shared_ptr<State>&>(state_);
  }
  const std::string& command() const { return command_; }

  // A required argument, in the type of its kind.
  template <class T>
  const T& get(std::string_view key) const {
    return std::any_cast<const T&>(find(key));
  }
  // An optional argument.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const std::any& value = find(key);
    if (!value.has_value()) return std::nullopt;
    return std::any_cast<const T&>(value);
  }

 private:
  const std::any& find(std::string_view key) const;

  shell::App* app_;
  std::string command_;
  std::any state_;
  std::vector<std::pair<std::string_view, std::any>> args_;
};

// A body's value in its JSON form (a record keeps its declared member order, a built value
// its sorted one), or its error sentence.
using Answer = runtime::Result<json::OrderedValue>;
using SyncBody = Answer (*)(CommandCall& call);
using AsyncBody = boost::asio::awaitable<Answer> (*)(CommandCall call);

// The answer of a body without a result.
Answer no_result(const runtime::Status& status = {});

struct CommandEntry {
  std::string_view name;
  Callers callers;
  CommandKind kind = CommandKind::sync;
  Injected injected;
  std::vector<ArgSpec> args;  // in the body's parameter order
  SyncBody sync = nullptr;
  AsyncBody async = nullptr;
};

class CommandTable {
 public:
  // A name given twice is a programming error: it throws std::logic_error.
  void add_sync(std::string_view name, Callers callers, Injected injected, std::vector<ArgSpec> args, SyncBody body);
  void add_async(std::string_view name, Callers callers, Injected injected, std::vector<ArgSpec> args,
                 AsyncBody body);

  // The entry named exactly `name`, or null.
  const CommandEntry* find(std::string_view name) const;
  const std::vector<CommandEntry>& entries() const { return entries_; }

 private:
  void add(CommandEntry entry);
  std::vector<CommandEntry> entries_;
};

}  // namespace tirnel::commands
