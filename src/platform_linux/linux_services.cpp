#include "platform_linux/linux_services.h"

namespace tirnel::platform_linux {

LinuxServices::LinuxServices()
    : autostart_(paths_.restart_path(), "tirnel.desktop", "Tirnel"), installer_(paths_.restart_path()) {}

}  // namespace tirnel::platform_linux
