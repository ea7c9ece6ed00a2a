#pragma once
// The interface commands whose bodies belong to the audio devices.

#include "commands/command_table.h"

namespace tirnel::audio {

void register_audio_commands(commands::CommandTable& table);

}  // namespace tirnel::audio
