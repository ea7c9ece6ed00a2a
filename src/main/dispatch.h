#pragma once
// The dispatcher between the shell's command bridge and the command bodies: finds the
// command by its exact name, reads its arguments by key, supplies the application handle
// and the shared state, runs the body (synchronous ones now, asynchronous ones as tasks)
// and answers the call with the body's value or its error sentence.

#include "commands/command_table.h"
#include "main/command_list.h"
#include "shell/app.h"

namespace tirnel::main {

// True when the table has the command: the call is then answered exactly once, now or by
// its task, and `invocation` is taken. False leaves the call untouched and unanswered.
bool dispatch_command(shell::App& app, shell::Invocation& invocation, const commands::CommandTable& table = command_table());

// The shell's command handler: dispatches, or refuses a name the table does not have.
void handle_command(shell::App& app, shell::Invocation invocation);

// The arguments of one call read as its entry lists them, or the rejection sentence.
runtime::Result<commands::CommandCall> read_call(shell::App& app, const commands::CommandEntry& entry,
                                                 const shell::Invocation& invocation);

}  // namespace tirnel::main
