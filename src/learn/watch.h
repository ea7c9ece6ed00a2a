#pragma once
// One watch of the field a dictation was pasted into: waits for the user's edits to settle
// and learns from each settled version, until the user moves on, the dictation leaves the
// field, 90 seconds pass or a newer dictation takes over; a stop ends it at its next poll
// without learning or capturing more.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/accessibility.h"
#include "shell/app.h"
#include "state/learn_job.h"

namespace tirnel::learn {

// The element's text: the first 20,000 characters of its document, else its value.
std::optional<std::string> focused_text(platform::AccessibleElement& element);

// Returns when the watch is over. Never looks into a password field.
void watch_edits(platform::Accessibility& accessibility, const state::LearnJob& job, shell::App& app,
                 const std::filesystem::path& data_folder, std::stop_token stop);

}  // namespace tirnel::learn
