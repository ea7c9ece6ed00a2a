#include "commands/command_table.h"

#include <stdexcept>

#include <fmt/format.h>


namespace tirnel::commands {

namespace arg {
ArgSpec integer(std::string_view key) { return {key, ArgType::integer, false, {}, &detail::read_as<std::uint64_t>}; }
ArgSpec integer32(std::string_view key) {
  return {key, ArgType::integer32, false, {}, &detail::read_as<std::uint32_t>};
}
ArgSpec boolean(std::string_view key) { return {key, ArgType::boolean, false, {}, &detail::read_as<bool>}; }
ArgSpec string(std::string_view key) { return {key, ArgType::string, false, {}, &detail::read_as<std::string>}; }
ArgSpec any(std::string_view key) { return {key, ArgType::any, false, {}, &detail::read_as<json::Value>}; }
ArgSpec integer32_array(std::string_view key) {
  return {key, ArgType::integer32_array, false, {}, &detail::read_as<std::vector<std::uint32_t>>};
}
ArgSpec optional(ArgSpec spec) {
  spec.optional = true;
  return spec;
}
}  // namespace arg

const std::any& CommandCall::find(std::string_view key) const {
  for (const auto& [name, value] : args_) {
    if (name == key) return value;
  }
  throw std::logic_error(fmt::format("command {} has no argument {}", command_, key));
}

Answer no_result(const runtime::Status& status) {
  if (!status) return runtime::fail(status.error());
  return json::OrderedValue(nullptr);
}

void CommandTable::add(CommandEntry entry) {
  if (find(entry.name) != nullptr) throw std::logic_error(fmt::format("command {} added twice", entry.name));
  entries_.push_back(std::move(entry));
}

void CommandTable::add_sync(std::string_view name, Callers callers, Injected injected, std::vector<ArgSpec> args,
                            SyncBody body) {
  add({name, callers, CommandKind::sync, injected, std::move(args), body, nullptr});
}

void CommandTable::add_async(std::string_view name, Callers callers, Injected injected, std::vector<ArgSpec> args,
                             AsyncBody body) {
  add({name, callers, CommandKind::async, injected, std::move(args), nullptr, body});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  for (const CommandEntry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace tirnel::commands
