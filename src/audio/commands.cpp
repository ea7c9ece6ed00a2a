#include "audio/commands.h"

#include "commands/not_available.h"

namespace tirnel::audio {

void register_audio_commands(commands::CommandTable& table) {
  table.add_async("list_mics", commands::main_window, commands::inject_none, {}, commands::not_available_async);
}

}  // namespace tirnel::audio
