#include "main/command_list.h"

#include <vector>

#include "actions/commands.h"
#include "audio/commands.h"
#include "calendar/commands.h"
#include "cloud/commands.h"
#include "control/commands.h"
#include "hotkey/commands.h"
#include "local/commands.h"
#include "main/core_commands.h"
#include "mcp/commands.h"
#include "meetings/commands.h"
#include "notes/commands.h"
#include "pill/commands.h"
#include "pipeline/commands.h"
#include "reader/commands.h"
#include "task/commands.h"
#include "turn/commands.h"
#include "update/commands.h"

namespace tirnel::main {

const commands::CommandTable& command_table() {
  static const commands::CommandTable table = [] {
    commands::CommandTable built;
    register_main_commands(built);
    audio::register_audio_commands(built);
    hotkey::register_hotkey_commands(built);
    cloud::register_cloud_commands(built);
    pill::register_pill_commands(built);
    pipeline::register_pipeline_commands(built);
    turn::register_turn_commands(built);
    control::register_control_commands(built);
    local::register_local_commands(built);
    reader::register_reader_commands(built);
    actions::register_actions_commands(built);
    task::register_task_commands(built);
    notes::register_notes_commands(built);
    meetings::register_meetings_commands(built);
    calendar::register_calendar_commands(built);
    mcp::register_mcp_commands(built);
    update::register_update_commands(built);
    return built;
  }();
  return table;
}

const shell::PermissionTable& permission_table() {
  static const std::vector<shell::Grant> grants = [] {
    std::vector<shell::Grant> built;
    for (const commands::CommandEntry& entry : command_table().entries()) built.push_back({entry.name, entry.callers});
    for (const shell::Grant& grant : shell::core_grants()) built.push_back(grant);
    return built;
  }();
  static const shell::PermissionTable table{grants};
  return table;
}

}  // namespace tirnel::main
