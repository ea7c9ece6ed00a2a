#include "paste/terminals.h"

#include <algorithm>
#include <array>
#include <string>

#include "text/characters.h"

namespace tirnel::paste {
namespace {

struct Terminal {
  std::string_view name;
  PasteChord paste;
};

using enum PasteChord;

// Program names and window classes alike: a class is the program's name in another case, or
// names the program where an interpreter runs it (terminator, guake).
constexpr std::array terminals{
    // The consoles of Windows paste with Ctrl+V, mintty with Shift+Insert.
    Terminal{"wt", ctrl_v}, Terminal{"cmd", ctrl_v}, Terminal{"pwsh", ctrl_v}, Terminal{"powershell", ctrl_v},
    Terminal{"conhost", ctrl_v}, Terminal{"windowsterminal", ctrl_v}, Terminal{"mintty", shift_insert},
    Terminal{"warp", ctrl_shift_v}, Terminal{"hyper", ctrl_shift_v}, Terminal{"tabby", ctrl_shift_v},
    Terminal{"kitty", ctrl_shift_v}, Terminal{"wezterm", ctrl_shift_v}, Terminal{"wezterm-gui", ctrl_shift_v},
    Terminal{"org.wezfurlong.wezterm", ctrl_shift_v}, Terminal{"alacritty", ctrl_shift_v},
    // The terminals of the Linux desktops.
    Terminal{"gnome-terminal", ctrl_shift_v}, Terminal{"gnome-terminal-server", ctrl_shift_v},
    Terminal{"kgx", ctrl_shift_v}, Terminal{"org.gnome.console", ctrl_shift_v}, Terminal{"ptyxis", ctrl_shift_v},
    Terminal{"org.gnome.ptyxis", ctrl_shift_v}, Terminal{"konsole", ctrl_shift_v}, Terminal{"yakuake", ctrl_shift_v},
    Terminal{"xfce4-terminal", ctrl_shift_v}, Terminal{"lxterminal", ctrl_shift_v},
    Terminal{"mate-terminal", ctrl_shift_v}, Terminal{"qterminal", ctrl_shift_v},
    Terminal{"io.elementary.terminal", ctrl_shift_v}, Terminal{"deepin-terminal", ctrl_shift_v},
    Terminal{"tilix", ctrl_shift_v}, Terminal{"terminator", ctrl_shift_v}, Terminal{"guake", ctrl_shift_v},
    Terminal{"sakura", ctrl_shift_v}, Terminal{"terminology", ctrl_shift_v}, Terminal{"cool-retro-term", ctrl_shift_v},
    Terminal{"foot", ctrl_shift_v}, Terminal{"footclient", ctrl_shift_v}, Terminal{"ghostty", ctrl_shift_v},
    Terminal{"com.mitchellh.ghostty", ctrl_shift_v}, Terminal{"st", ctrl_shift_v},
    Terminal{"st-256color", ctrl_shift_v}, Terminal{"x-terminal-emulator", ctrl_shift_v},
    // xterm and rxvt insert the primary selection (or the clipboard, where the user set that up).
    Terminal{"xterm", shift_insert}, Terminal{"uxterm", shift_insert}, Terminal{"lxterm", shift_insert},
    Terminal{"koi8rxterm", shift_insert}, Terminal{"urxvt", shift_insert}, Terminal{"urxvtc", shift_insert},
    Terminal{"urxvtd", shift_insert}, Terminal{"rxvt", shift_insert}, Terminal{"rxvt-unicode", shift_insert},
    Terminal{"aterm", shift_insert}, Terminal{"eterm", shift_insert},
};

}  // namespace

std::optional<PasteChord> terminal_paste_chord(std::string_view name) {
  std::string key = text::ascii_lower(name);
  while (key.ends_with(".exe")) key.resize(key.size() - 4);
  const auto* found = std::ranges::find(terminals, key, &Terminal::name);
  if (found == terminals.end()) return std::nullopt;
  return found->paste;
}

}  // namespace tirnel::paste
