#pragma once
// The checks of the window in front while a step waits for an opened link or app, and the
// test whether the PC has an app for a link scheme.

#include <string>
#include <string_view>

namespace tirnel::task {

// Letters and digits of any script, blanks and full stops; everything else dropped.
std::string clean_text(std::string_view text);
// An empty title, or one that begins "untitled", "new tab" or "about:blank" (trimmed, any case).
bool is_blank_page(std::string_view title);
// Whether the app in front has the target's key word (its first piece of three bytes or
// more) in its name.
bool is_target_in_front(std::string_view target);
// Whether the key word of `target` is in `app_name` (lower-cased): the test of
// is_target_in_front for a given app.
bool target_matches_app(std::string_view target, std::string_view app_name);
// A scheme of ASCII letters, digits, "+", "-" and "." that some app on the PC opens.
bool app_for_scheme(std::string_view scheme);

}  // namespace tirnel::task
