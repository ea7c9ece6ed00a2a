#pragma once
// The spoken editing commands, carried out as keys in the program in front; replacing the
// last pasted text.

#include <optional>
#include <string>
#include <string_view>

#include "platform/window_manager.h"
#include "runtime/error.h"
#include "state/dictation_records.h"
#include "transcript/edit_command.h"

namespace tirnel::paste {

// The commands are the ones the transcript rules recognise.
using transcript::EditCommand;

// Presses the command's keys in `app` (the foreground application's name) and answers its
// short sentence, or the sentence saying why nothing was pressed. DeleteThat and SelectThat
// work on `last_paste`, which must have gone into the window now in front.
runtime::Result<std::string> run_edit_command(EditCommand command, std::string_view app,
                                              const std::optional<state::LastPaste>& last_paste);

// Undoes the last paste in `window` and pastes `replacement` instead; brings the window back
// first when one of this program's own windows took the front.
runtime::Status replace_last_paste(platform::WindowId window, std::string_view replacement);

}  // namespace tirnel::paste
