#pragma once
// The hook thread "tirnel-hotkey" and its two hook procedures.

#include "platform/input_hooks.h"

namespace tirnel::hotkey {

// Installs both hooks, logs how that went, and runs the hook loop with its 30-second check,
// which puts the hooks back whenever nothing is held; ends when the loop is told to quit.
void hook_thread();

// Injected events pass untouched, so keys this program types are never matched.
bool keyboard_hook_proc(const platform::KeyHookEvent& event);
// Only the middle and side buttons take part (codes 4, 5 and 6); the rest passes.
bool mouse_hook_proc(const platform::MouseHookEvent& event);

}  // namespace tirnel::hotkey
