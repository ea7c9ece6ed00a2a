// Every entry of the command table against the list of commands the interface is written
// for: name, kind, injected arguments, keys, their JSON types and whether they are optional.
// The windows each may be called from are checked through the command bridge (tests/shell).

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "main/command_list.h"

namespace tirnel::main {
namespace {

using namespace commands;

// One command in the compact spelling that describe also produces, so that table and list can be
// compared as plain strings.
struct Expected {
  std::string kind;      // "sync" or "async"
  std::string injected;  // "", "app", "state" or "app state"
  std::string args;      // "key:type" in order, "?" after an optional one
};

// Written from the interface's list of commands, independently of the table's code.
const std::map<std::string, Expected> expected = {
    {"accessibility_status", {"sync", "", ""}},
    {"bring_to_front", {"sync", "app", ""}},
    {"delete_history", {"sync", "state", "at:integer?"}},
    {"get_state", {"async", "app state", ""}},
    {"install_update", {"sync", "app state", ""}},
    {"local_remove", {"sync", "state", "id:string"}},
    {"microphone_status", {"sync", "", ""}},
    {"open_accessibility", {"sync", "", ""}},
    {"remove_style_rule", {"sync", "app state", "key:string"}},
    {"request_microphone", {"sync", "", ""}},
    {"reset_shortcuts", {"sync", "state", ""}},
    {"reset_usage", {"sync", "state", ""}},
    {"save_settings", {"sync", "state", "settings:Settings"}},
    {"set_launch_at_login", {"async", "app", "enabled:boolean"}},
    {"set_shortcut", {"sync", "state", "action:string keys:integer32[]"}},
    {"undo_learned", {"sync", "app state", "word:string"}},
    {"capture_shortcut", {"sync", "", "start:boolean"}},
    {"list_mics", {"async", "", ""}},
    {"window_key", {"sync", "", "vk:integer32 down:boolean"}},
    {"cloud_account", {"async", "state", ""}},
    {"cloud_logout", {"async", "state", ""}},
    {"cloud_poll_login", {"async", "state", "loginId:string"}},
    {"cloud_start_login", {"async", "state", "email:string"}},
    {"cloud_submit_code", {"async", "state", "loginId:string code:string"}},
    {"workspace_request", {"async", "state", "path:string method:string body:any?"}},
    {"workspace_select", {"async", "state", "id:integer"}},
    {"dictation_discard", {"sync", "app", ""}},
    {"dictation_retry", {"async", "app", ""}},
    {"quick_action", {"async", "app", "action:string"}},
    {"reminder_showing", {"sync", "app", ""}},
    {"pill_drawn", {"sync", "app", "area:integer32[]?"}},
    {"local_download", {"async", "app state", "id:string"}},
    {"read_pause", {"sync", "", ""}},
    {"read_stop", {"sync", "", ""}},
    {"reminder_remove", {"sync", "app", "id:integer"}},
    {"task_confirm", {"sync", "", ""}},
    {"task_stop", {"sync", "", ""}},
    {"meeting_dismiss", {"sync", "app", "id:integer"}},
    {"meeting_pending", {"sync", "", ""}},
    {"meeting_take", {"sync", "app", "id:integer"}},
    {"notes_ask", {"async", "app", "id:integer question:string"}},
    {"notes_delete", {"sync", "app", "id:integer"}},
    {"notes_export", {"sync", "app", "id:integer"}},
    {"notes_export_all", {"sync", "app", ""}},
    {"notes_followup", {"sync", "app", "id:integer index:integer done:boolean? added:boolean?"}},
    {"notes_get", {"sync", "app", "id:integer"}},
    {"notes_import", {"async", "app", "template:any"}},
    {"notes_import_stop", {"sync", "", ""}},
    {"notes_keep", {"sync", "app", "id:integer keep:boolean"}},
    {"notes_list", {"async", "app", ""}},
    {"notes_rewrite", {"async", "app", "id:integer template:any"}},
    {"notes_share", {"async", "app", "id:integer transcript:boolean"}},
    {"notes_start", {"async", "app", "kind:string"}},
    {"notes_status", {"sync", "", ""}},
    {"notes_stop", {"async", "app", "template:any context:any?"}},
    {"notes_sync", {"async", "app", ""}},
    {"notes_unshare", {"async", "app", "id:integer"}},
    {"calendar_add", {"async", "app", "event:NewEvent"}},
    {"calendar_connect", {"async", "app", "provider:string"}},
    {"calendar_connect_icloud", {"async", "app", "email:string password:string"}},
    {"calendar_disconnect", {"sync", "", "provider:string"}},
    {"calendar_open", {"sync", "app", "url:string"}},
    {"calendar_status", {"sync", "", ""}},
    {"calendar_upcoming", {"async", "app", "hours:integer32?"}},
    {"event_add", {"async", "app", "id:integer"}},
    {"event_dismiss", {"sync", "app", "id:integer"}},
    {"mcp_connect_claude", {"sync", "app", ""}},
    {"mcp_setup", {"sync", "app", ""}},
};

// Spells a type as the list above does. A record gives its own name, so NewEvent and Settings are
// told apart although both have the same ArgType.
std::string type_name(const ArgSpec& spec) {
  switch (spec.type) {
    case ArgType::integer: return "integer";
    case ArgType::integer32: return "integer32";
    case ArgType::boolean: return "boolean";
    case ArgType::string: return "string";
    case ArgType::any: return "any";
    case ArgType::integer32_array: return "integer32[]";
    case ArgType::record: return std::string(spec.record_name);
  }
  // Reached for a value that no case covers. The question mark stands for no type in the list, so
  // such an argument fails the comparison.
  return "?";
}

// Turns a table entry into the list's notation. An entry that takes both app and state and has one
// required string argument called word becomes "app state" and "word:string", as undo_learned is
// listed.
Expected describe(const CommandEntry& entry) {
  std::string injected = entry.injected.app ? "app" : "";
  // The space is added just when "app" is already there, so state alone gives "state" without a
  // leading blank.
  if (entry.injected.state) injected += injected.empty() ? "state" : " state";
  std::ostringstream args;
  for (const ArgSpec& spec : entry.args) {
    // The write position of a fresh stream is 0, so the separator goes before each argument except
    // the first.
    if (args.tellp() > 0) args << ' ';
    args << spec.key << ':' << type_name(spec) << (spec.optional ? "?" : "");
  }
  return {entry.kind == CommandKind::sync ? "sync" : "async", injected, args.str()};
}

TEST(CommandTable, HoldsExactlyTheSixtyEightCommandsAsTheInterfaceUsesThem) {
  // Guards the list itself. A std::map keeps one entry for a repeated key, so a command written
  // twice or dropped by mistake would change this count.
  ASSERT_EQ(expected.size(), 68u);
  const auto& entries = command_table().entries();
  // The loop walks the table and would not notice a command that is absent from it, which the
  // comparison of the two sizes can reveal.
  EXPECT_EQ(entries.size(), expected.size());
  for (const CommandEntry& entry : entries) {
    auto found = expected.find(std::string(entry.name));
    // Ends the test for an unlisted command, since the lines below read through the iterator.
    ASSERT_NE(found, expected.end()) << entry.name;
    Expected actual = describe(entry);
    EXPECT_EQ(actual.kind, found->second.kind) << entry.name;
    EXPECT_EQ(actual.injected, found->second.injected) << entry.name;
    EXPECT_EQ(actual.args, found->second.args) << entry.name;
    // The kind decides which of the two functions a call needs, so that one must be set. An entry
    // whose kind and function disagree would have nothing to run.
    EXPECT_TRUE(entry.kind == CommandKind::sync ? entry.sync != nullptr : entry.async != nullptr) << entry.name;
  }
}

TEST(CommandTable, EveryArgumentHasAReaderOfItsType) {
  // Each type has one value its reader must take and one it must refuse, chosen close to the
  // border where there is one. The integers are unsigned: integer takes 2^64 - 1 and refuses -1,
  // while integer32 takes 2^32 - 1 and refuses 2^32. A boolean does not accept 0 in place of
  // false, and one fractional element spoils a whole array.
  const std::map<ArgType, std::pair<nlohmann::json, nlohmann::json>> accepted_and_refused = {
      {ArgType::integer, {18446744073709551615ULL, -1}},
      {ArgType::integer32, {4294967295ULL, 4294967296ULL}},
      {ArgType::boolean, {false, 0}},
      {ArgType::string, {"", nullptr}},
      {ArgType::integer32_array, {nlohmann::json::array({0, 4294967295ULL}), nlohmann::json::array({1.5})}},
  };
  for (const CommandEntry& entry : command_table().entries()) {
    for (const ArgSpec& spec : entry.args) {
      // This covers every type, including those without sample values, and it must stop the test
      // because the reader is called below.
      ASSERT_NE(spec.read, nullptr) << entry.name << " " << spec.key;
      auto found = accepted_and_refused.find(spec.type);
      // Records and arguments of any type have no pair in the map. What a record accepts depends
      // on the record, so for these the check ends with the reader being present.
      if (found == accepted_and_refused.end()) continue;
      EXPECT_TRUE(spec.read(found->second.first).ok()) << entry.name << " " << spec.key;
      EXPECT_FALSE(spec.read(found->second.second).ok()) << entry.name << " " << spec.key;
    }
  }
}

}  // namespace
}  // namespace tirnel::main
