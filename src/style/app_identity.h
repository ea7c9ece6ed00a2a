#pragma once
// What kind of application a dictation goes into: the site or tool named in a browser's or
// terminal's window title, and the category whose writing habits apply.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::style {

// The AI command-line tool that a terminal's window title names, of "Claude Code", "Codex",
// "Gemini CLI" and "Aider" in this order; none when the title names none.
std::optional<std::string> ai_tool_in_title(std::string_view title);

// The known application that the window title names (an AI tool in a terminal, a site in a
// browser), spelled as the program knows it; none when the title names none.
std::optional<std::string> app_from_title(std::string_view executable, std::string_view title);

// "prompt", "email", "chat", "notes", "code", "docs" or "other".
std::string category_of_app(std::string_view identity);

// The category, with "search" in place of "other" for search pages: the kind that usage
// counts words under.
std::string app_kind(std::string_view identity);

}  // namespace tirnel::style
