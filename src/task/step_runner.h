#pragma once
// Carrying out one step of a screen task in the window in front: opening a link or an app,
// filling fields, typing, pressing keys, waiting and clicking. A failed step answers its
// sentence and the task goes on.

#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "runtime/error.h"
#include "screen/snapshot.h"
#include "shell/app.h"
#include "task/step.h"

namespace tirnel::task {

// `snapshot` is the one the step was planned on; its items are found again on screen.
boost::asio::awaitable<runtime::Status> run_step(shell::App& app, const Step& step, const screen::ScreenSnapshot& snapshot);

// The window in front read on a blocking worker: the outer failure is the worker's own
// (it failed before returning), the inner one the screen reader's sentence.
boost::asio::awaitable<runtime::Result<runtime::Result<screen::ScreenSnapshot>>> snapshot_on_worker();

// How the text goes on the clipboard: for the user to keep (a step's), or lent for the paste
// alone (a form fill's values, whose user's clipboard paste::give_back_clipboard puts back).
enum class ClipboardText { kept, lent };

// Selects everything in the focused field and pastes `text` over it. Blocking.
// `still_in_field`, when given, runs before the wait for released keys and before each key
// batch, and its failure ends the paste there; so does the quit, once it has begun.
runtime::Status paste_replacing(std::string_view text, const std::function<runtime::Status()>& still_in_field = {},
                                ClipboardText use = ClipboardText::kept);

}  // namespace tirnel::task
