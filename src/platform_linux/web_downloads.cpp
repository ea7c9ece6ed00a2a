/*
 * Watches a web context for downloads, cancels those from outside the application's pages and
 * saves the others into a file reserved beforehand. What the handlers must know of each other
 * travels as data on the download itself: the reserved path and the reason for a refusal. The
 * destination handler sets one or the other, and the handlers for the end of the download read
 * them to tell the page. A failure clears the path, so the "finished" that follows it reports
 * nothing as saved.
 */
#include "platform_linux/web_downloads.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/user_folders.h"
#include "platform_linux/app_scheme.h"
#include "platform_linux/glib_handles.h"
#include "platform_linux/web_window.h"
#include "runtime/log.h"
#include "shell/download_file.h"

namespace tirnel::platform_linux {
namespace {

// The file reserved for a download, removed again when the download fails.
constexpr const char* reserved_key = "tirnel-reserved-file";
// Why the download was cancelled here (a DownloadFailure), told to the page in place of the
// engine's "cancelled".
constexpr const char* refusal_key = "tirnel-refusal";

// The page that started a download learns where its file went, or why it was not saved: the
// user would not know otherwise.
void tell_page(WebKitDownload* download, std::string_view event, const nlohmann::ordered_json& payload) {
  if (WebKitWebView* view = webkit_download_get_web_view(download)) send_to_page(view, event, payload);
}

void tell_failure(WebKitDownload* download, const shell::DownloadFailure& failure) {
  // The sentence and its values go separately, so placeholders such as {0} are left for the page
  // to fill.
  tell_page(download, "download-failed", {{"sentence", failure.sentence}, {"values", failure.values}});
}

void refuse(WebKitDownload* download, shell::DownloadFailure failure) {
  runtime::log(fmt::format("shell: a page's download was dropped: {}", failure.text()));
  // Stored before the cancel, because the cancel leads to "failed", where on_failed reads it and
  // tells the page. The download owns the copy and frees it.
  g_object_set_data_full(G_OBJECT(download), refusal_key, new shell::DownloadFailure(std::move(failure)),
                         [](gpointer data) { delete static_cast<shell::DownloadFailure*>(data); });
  webkit_download_cancel(download);
}

void forget_reserved(WebKitDownload* download) {
  if (auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), reserved_key))) {
    std::error_code ignored;
    // The error_code form does not throw on a file system error, which must not unwind through
    // GLib's signal code.
    std::filesystem::remove(path, ignored);
  }
}

// Each path returns TRUE, refusals too: that ends the signal's emission, so WebKit's default
// handler does not pick a destination of its own.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string name = shell::download_file_name(suggested != nullptr ? suggested : "");
  runtime::Result<std::filesystem::path> folder = platform::user_folders().known_folder(platform::KnownFolder::downloads);
  if (!folder) {
    refuse(download, {"Couldn't save {0}: no downloads folder is known", {name}});
    return TRUE;
  }
  auto reserved = shell::reserve_download_file(*folder, name);
  if (!reserved) {
    refuse(download, reserved.take_error());
    return TRUE;
  }
  GText uri(g_filename_to_uri(reserved->c_str(), nullptr, nullptr));
  if (!uri) {
    std::error_code ignored;
    // The path is not yet stored on the download, and on_failed removes no file after a refusal,
    // so the empty file has to go here.
    std::filesystem::remove(*reserved, ignored);
    refuse(download, {"Couldn't save {0}: its path can't be written as an address", {reserved->string()}});
    return TRUE;
  }
  g_object_set_data_full(G_OBJECT(download), reserved_key, g_strdup(reserved->c_str()), g_free);
  // The file is the download's own, made empty just now.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_finished(WebKitDownload* download, gpointer) {
  if (auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), reserved_key))) {
    runtime::log(fmt::format("shell: saved a page's download as {}", path));
    tell_page(download, "download-saved", path);
    // This frees the string that path points to, so it comes after the last use.
    g_object_set_data(G_OBJECT(download), reserved_key, nullptr);
  }
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  if (auto* refusal = static_cast<const shell::DownloadFailure*>(g_object_get_data(G_OBJECT(download), refusal_key))) {
    tell_failure(download, *refusal);
    return;
  }
  const std::string reason = error != nullptr ? error->message : "unknown";
  runtime::log(fmt::format("shell: a page's download failed: {}", reason));
  auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), reserved_key));
  // The path is null when the download failed before a file was reserved; the reason is then value
  // {0} instead of {1}.
  tell_failure(download, path != nullptr ? shell::DownloadFailure{"Couldn't save {0}: {1}", {path, reason}}
                                         : shell::DownloadFailure{"Couldn't save the download: {0}", {reason}});
  forget_reserved(download);
  g_object_set_data(G_OBJECT(download), reserved_key, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (uri == nullptr || !is_app_address(uri)) {
    runtime::log("shell: a download from outside the application's pages was cancelled");
    // No handler is connected to this download yet, so its page is not told.
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  // "failed" comes before "finished" for a download that fails.
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

// Call it once for a context: a second call would connect the handlers of each download twice.
void save_page_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace tirnel::platform_linux
