/*
 * Exposes taking, dismissing and collecting a meeting offer as synchronous interface commands,
 * each a thin call into the offer functions.
 */
#include "meetings/commands.h"

#include "meetings/meeting_offer.h"

namespace tirnel::meetings {
namespace {

commands::Answer meeting_take(commands::CommandCall& call) {
  take_meeting(call.app(), call.get<std::uint64_t>("id"));
  return json::OrderedValue(nullptr);
}

commands::Answer meeting_dismiss(commands::CommandCall& call) {
  dismiss_meeting(call.app(), call.get<std::uint64_t>("id"));
  return json::OrderedValue(nullptr);
}

// Collecting empties the slot, so a second call with no take in between answers null.
commands::Answer meeting_pending(commands::CommandCall&) { return json::OrderedValue(collect_taken_meeting()); }

}  // namespace

void register_meetings_commands(commands::CommandTable& table) {
  using namespace commands;
  // inject_app goes with the bodies that use call.app(); meeting_pending needs no app.
  table.add_sync("meeting_dismiss", both_windows, inject_app, {arg::integer("id")}, meeting_dismiss);
  table.add_sync("meeting_pending", main_window, inject_none, {}, meeting_pending);
  table.add_sync("meeting_take", both_windows, inject_app, {arg::integer("id")}, meeting_take);
}

}  // namespace tirnel::meetings
