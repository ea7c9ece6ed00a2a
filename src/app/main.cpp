#include "main/app_main.h"
#include "platform_linux/desktop_input.h"
#include "platform_linux/gtk_host.h"
#include "platform_linux/linux_services.h"

int main(int argc, char** argv) {
  tirnel::platform_linux::LinuxServices services;
  tirnel::platform_linux::DesktopInput desktop;
  return tirnel::main::app_main(argc, argv, tirnel::platform_linux::make_gtk_host);
}
