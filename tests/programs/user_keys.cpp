// Presses and releases keys as the user's own keyboard does, for trying Tirnel's key chords
// from a command inside a desktop session on Xvfb. Tools that inject through XTest (xdotool,
// xte) send their keys from the server's XTEST device, which Tirnel ignores as injected; these
// come from the "Xvfb keyboard" device instead.
//
//   tirnel_user_keys STEP...
//
// A step is "+NAME" (press) or "-NAME" (release), NAME a keysym name (Control_L, Super_L,
// Alt_L, space, Escape, z), or a number of milliseconds to wait. Keys stay held between runs:
// "tirnel_user_keys +Control_L +Super_L", speak, then "tirnel_user_keys -Super_L -Control_L".

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/user_keyboard.h"

int main(int argc, char** argv) {
  std::vector<std::string> steps(argv + 1, argv + argc);
  if (steps.empty()) {
    std::fputs("usage: tirnel_user_keys +KEY|-KEY|MILLISECONDS...\n", stderr);
    return 2;
  }
  for (const std::string& step : steps) {
    const bool key = step.size() > 1 && (step[0] == '+' || step[0] == '-');
    if (key ? XStringToKeysym(step.c_str() + 1) == NoSymbol : step.find_first_not_of("0123456789") != std::string::npos) {
      std::fprintf(stderr, "tirnel_user_keys: \"%s\" is neither +KEY, -KEY nor a number of milliseconds\n", step.c_str());
      return 2;
    }
  }
  tirnel::testing::Keyboard keyboard;
  if (!keyboard.ready()) {
    std::fputs("tirnel_user_keys: no \"Xvfb keyboard\" device on this display (DISPLAY unset, or not Xvfb)\n", stderr);
    return 1;
  }
  for (const std::string& step : steps) {
    if (step[0] == '+' || step[0] == '-') {
      keyboard.user({step});
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(step)));
    }
  }
  return 0;
}
