#pragma once
// A "browser" registered as the default program for web links in the given data and config
// folders (XDG_DATA_HOME and XDG_CONFIG_HOME of the program that opens the link): it follows
// the address and its redirects with curl and keeps the page it ends on, as a person's browser
// does with a sign-in page. The script, its errors and the page live in `folder`.

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tirnel::testing {

struct DefaultBrowser {
  std::filesystem::path folder;

  // The page the last visit ended on; it appears whole, once the visit is over.
  std::filesystem::path page() const { return folder / "browser.page"; }
  std::string errors() const { return read_file(folder / "browser.err"); }

  void install(const std::filesystem::path& data_home, const std::filesystem::path& config_home) const {
    const std::filesystem::path browser = folder / "browser";
    const std::string part = page().string() + ".part";
    write_file(browser, "#!/bin/sh\n/usr/bin/curl --silent --show-error --location --max-redirs 5 --output \"" + part +
                            "\" \"$1\" 2>\"$0.err\" && mv \"" + part + "\" \"" + page().string() + "\"\n");
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(data_home / "applications");
    std::filesystem::create_directories(config_home);
    write_file(data_home / "applications/tirnel-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\nExec=" + browser.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    write_file(config_home / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=tirnel-test-browser.desktop\n"
               "x-scheme-handler/https=tirnel-test-browser.desktop\n");
  }
};

}  // namespace tirnel::testing
