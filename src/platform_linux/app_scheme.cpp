/*
 * Answers requests for the application's pages and works out which addresses belong to them.
 * Registration hands WebKit a callback together with the host client. For each request the
 * callback parses the address, checks its host and port, asks the client for the asset and streams
 * the answer back. The address helpers share the same parser, where a null result means the
 * address could not be parsed.
 */
#include "platform_linux/app_scheme.h"

#include <fmt/format.h>

#include "platform_linux/glib_handles.h"

namespace tirnel::platform_linux {
namespace {

constexpr std::string_view app_host = "localhost";

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

GUriPtr parse(std::string_view uri) {
  return GUriPtr(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr));
}

void fail_request(WebKitURISchemeRequest* request, const char* why) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& client = *static_cast<shell::HostClient*>(data);
  GUriPtr uri = parse(webkit_uri_scheme_request_get_uri(request));
  // Only the one origin of the application's pages has content.
  if (!uri || g_uri_get_host(uri.get()) == nullptr || app_host != g_uri_get_host(uri.get()) ||
      g_uri_get_port(uri.get()) != -1) {
    fail_request(request, "not found");
    return;
  }
  // The parsed path is percent-decoded and carries no query or fragment, so "/a%20b?x=1" asks for
  // "/a b".
  shell::AssetResponse answer = client.serve(g_uri_get_path(uri.get()));
  // Taken before the move below, which leaves the body's size unspecified.
  const auto length = static_cast<gint64>(answer.body.size());
  // The bytes are read after this function returns, so they live in a heap string that the GBytes
  // frees with its last reference.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (answer.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
  }
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, shell::HostClient& client) {
  webkit_web_context_register_uri_scheme(context, app_scheme, serve, &client, nullptr);
  // A secure context, like the https pages the interface was written for.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        app_scheme);
}

std::string origin_of(std::string_view uri) {
  GUriPtr parsed = parse(uri);
  if (!parsed || g_uri_get_host(parsed.get()) == nullptr) return {};
  std::string origin = fmt::format("{}://{}", g_uri_get_scheme(parsed.get()), g_uri_get_host(parsed.get()));
  if (g_uri_get_port(parsed.get()) != -1) origin += fmt::format(":{}", g_uri_get_port(parsed.get()));
  return origin;
}

bool is_app_address(std::string_view uri) {
  constexpr std::string_view object = "blob:";
  if (uri.starts_with(object)) uri.remove_prefix(object.size());
  return origin_of(uri) == shell::app_origin;
}

std::string app_page_uri(std::string_view page) { return fmt::format("{}://{}/{}", app_scheme, app_host, page); }

}  // namespace tirnel::platform_linux
