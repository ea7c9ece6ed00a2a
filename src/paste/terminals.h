#pragma once
// Terminal emulators, known by their program's file name or by their window's class, and the
// keys each takes as a paste. Ctrl+V, Ctrl+C and Ctrl+Z in a terminal reach the program inside
// it as characters (Ctrl+C interrupts it, Ctrl+Z suspends it), so most terminals paste with
// Ctrl+Shift+V; the xterm and rxvt families insert their selection with Shift+Insert.

#include <optional>
#include <string_view>

namespace tirnel::paste {

enum class PasteChord { ctrl_v, ctrl_shift_v, shift_insert };

// The paste keys of the terminal emulator with this program file name or window class
// (compared in lower case, without a trailing ".exe"); none for any other program.
std::optional<PasteChord> terminal_paste_chord(std::string_view name);

}  // namespace tirnel::paste
