#include "main/app_main.h"
#include "platform/linux/desktop_input.h"
#include "platform/linux/gtk_host.h"
#include "platform/linux/linux_services.h"

int main(int argc, char** argv) {
  tirnel::platform::LinuxServices services(tirnel::main::running_program());
  // Never destroyed: the hook thread still waits in the hooks' loop when the process ends,
  // and must not find their display closed under it.
  [[maybe_unused]] static auto& desktop = *new tirnel::platform::DesktopInput;
  return tirnel::main::app_main(argc, argv, tirnel::platform::make_gtk_host);
}
