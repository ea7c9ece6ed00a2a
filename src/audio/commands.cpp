#include "audio/commands.h"

#include "audio/capture.h"
#include "runtime/async_runtime.h"

namespace tirnel::audio {
namespace {

boost::asio::awaitable<commands::Answer> list_mics(commands::CommandCall) {
  std::vector<std::string> names;
  try {
    names = co_await runtime::async_runtime().blocking([] { return list_microphones(); });
  } catch (...) {
    // A failed listing job answers an empty list, like a PC without microphones.
  }
  json::OrderedValue answer = json::OrderedValue::array();
  for (std::string& name : names) answer.push_back(std::move(name));
  co_return answer;
}

}  // namespace

void register_audio_commands(commands::CommandTable& table) {
  table.add_async("list_mics", commands::main_window, commands::inject_none, {}, list_mics);
}

}  // namespace tirnel::audio
