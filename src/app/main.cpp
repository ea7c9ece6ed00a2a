#include "main/app_main.h"
#include "platform/linux/desktop_input.h"
#include "platform/linux/gtk_host.h"
#include "platform/linux/linux_services.h"

int main(int argc, char** argv) {
  tirnel::platform::LinuxServices services;
  tirnel::platform::DesktopInput desktop;
  return tirnel::main::app_main(argc, argv, tirnel::platform::make_gtk_host);
}
