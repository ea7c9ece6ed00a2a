#include "platform/clipboard.h"

namespace tirnel::platform {

void SavedClipboard::keep(std::string name, std::string data) {
  std::size_t held = 0;
  for (const ClipboardFormat& format : formats) held += format.data.size();
  if (held + data.size() > limit) {
    left_out.push_back(std::move(name));
    return;
  }
  formats.push_back({std::move(name), std::move(data)});
}

}  // namespace tirnel::platform
