#pragma once
// The application in front: its process's program, its window's title, the name the
// pipeline knows it by, whether it is a terminal and how it takes a paste, the character
// before its caret, and where the pill goes on its screen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "paste/terminals.h"
#include "platform/window_manager.h"
#include "shell/app.h"

namespace tirnel::paste {

// The file name of the process's program, extension included; none for process 0 or a
// program that cannot be read.
std::optional<std::string> process_exe_name(std::uint32_t process_id);
// Empty when there is no window in front or it has no title.
std::string foreground_window_title();
// The executable name (the window's class where an interpreter runs the program), "unknown",
// or "{exe} ({application})" for an application the title names (a site in a browser, an AI
// tool in any terminal).
std::string foreground_app_name();
// By the program's name (the part before " (") or by the tag a terminal's AI tool puts in the
// title.
bool is_terminal_app(std::string_view app_name);
// By the application's name, or by the window's class where the program's name says nothing
// (a terminal that an interpreter runs).
bool is_terminal_window(platform::WindowId window);
// The keys that paste into the window: a terminal's own, Ctrl+V into any other program.
PasteChord paste_chord_of(std::optional<platform::WindowId> window);

namespace caret {
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
struct StartOfField {
  friend bool operator==(const StartOfField&, const StartOfField&) = default;
};
struct Char {
  char32_t value = 0;
  friend bool operator==(const Char&, const Char&) = default;
};
}  // namespace caret
using CaretContext = std::variant<caret::Unknown, caret::StartOfField, caret::Char>;

// Asks the focused element of another program; anything it cannot tell is Unknown.
CaretContext char_before_caret();

// Moves the pill to the bottom centre of the work area of the monitor the user works on: the
// one under the window in front, or under the mouse cursor when a taskbar is in front.
void place_pill_window(shell::App& app);

}  // namespace tirnel::paste
