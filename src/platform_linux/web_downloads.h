#pragma once
// What the application's pages download (an exported note) is saved in the user's
// downloads folder, as a browser saves it, without a dialog; a download from anywhere but
// the application's own origin is cancelled. The page that started a download gets the event
// "download-saved" with the file's path, or "download-failed" with the sentence saying why.

#include <webkit2/webkit2.h>

namespace tirnel::platform_linux {

void save_page_downloads(WebKitWebContext* context);

}  // namespace tirnel::platform_linux
