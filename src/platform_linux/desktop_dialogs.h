#pragma once
// Opening links and files with the user's default programs, and the message and file
// dialogs, through GTK and GIO: nothing is handed to a shell, so outside text can only
// ever name the thing to open.

#include <string>
#include <string_view>

#include "shell/host.h"

namespace tirnel::platform_linux {

// A URL (anything with a scheme) or a file path; relative paths are taken from the
// working folder.
shell::Status open_with_default_program(std::string_view target);
// Asks the session's file manager (org.freedesktop.FileManager1) to show the file selected;
// without one, opens the file's folder.
shell::Status reveal_in_file_manager(const std::string& file);

void run_message_dialog(const shell::MessageDialog& dialog);
// Ends the dialogs that wait for the user, as if they had closed them: a program that quits
// while one is shown would otherwise go on until it is answered.
void close_running_dialogs();

// The chosen path, or nothing when the user cancelled.
std::optional<std::string> run_file_dialog(const shell::FileDialog& dialog, bool saving);

}  // namespace tirnel::platform_linux
