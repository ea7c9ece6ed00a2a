#include "calendar/caldav.h"

#include <optional>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "calendar/build_settings.h"
#include "calendar/send_blocking.h"
#include "http/url_parts.h"
#include "runtime/async_runtime.h"
#include "text/characters.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::calendar {
namespace {

std::string basic_credentials(std::string_view apple_id, std::string_view password) {
  const std::string pair = fmt::format("{}:{}", apple_id, password);
  std::string encoded(4 * ((pair.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "Basic " + encoded;
}

struct CalDavAnswer {
  std::optional<long> status;
  std::string body;
  runtime::Status transfer;
};

// The answer's status and body as they stream in, and how the transfer ended.
boost::asio::awaitable<CalDavAnswer> stream_blocking(std::shared_ptr<const http::Client> client, http::Request sent) {
  return runtime::async_runtime().blocking([client = std::move(client), sent = bounded(std::move(sent))] {
    CalDavAnswer received;
    http::StreamHandler handler;
    handler.on_status = [&](long status) -> runtime::Status {
      received.status = status;
      return {};
    };
    handler.on_body = [&](std::string_view piece) -> runtime::Status {
      received.body += piece;
      return {};
    };
    if (auto streamed = client->stream(sent, handler); !streamed) received.transfer = runtime::fail(streamed.take_error());
    return received;
  });
}

// The domain whose hosts stand for `host`: the host without its first name when two or more
// names remain ("caldav.icloud.com" gives "icloud.com"); an address or a short name stands
// for itself alone.
std::string_view own_domain(std::string_view host) {
  const std::size_t last_dot = host.rfind('.');
  const std::string_view last = last_dot == std::string_view::npos ? host : host.substr(last_dot + 1);
  const bool address = host.starts_with('[') || last.find_first_not_of("0123456789") == std::string_view::npos;
  const std::size_t first_dot = host.find('.');
  if (address || first_dot == last_dot) return host;
  return host.substr(first_dot + 1);
}

// The password goes with every request: only to the iCloud server, never in the clear.
bool sends_credentials_safely(const std::string& url) {
  const std::optional<http::UrlParts> root = http::parse_url(icloud_root());
  return root && is_icloud_address(*root, url);
}

}  // namespace

boost::asio::awaitable<runtime::Result<std::string>> caldav_request(std::shared_ptr<const http::Client> client,
                                                                    CalDavRequest request, std::string apple_id,
                                                                    std::string password) {
  if (!sends_credentials_safely(request.url)) co_return runtime::fail(std::string(kICloudUnreachable));
  http::Request sent;
  sent.method = std::move(request.method);
  sent.url = std::move(request.url);
  sent.headers = {{"Authorization", basic_credentials(apple_id, password)},
                  {"Depth", std::move(request.depth)},
                  {"Content-Type", "application/xml; charset=utf-8"}};
  sent.body = std::move(request.body);
  CalDavAnswer answer = co_await stream_blocking(std::move(client), std::move(sent));
  if (!answer.status) co_return runtime::fail(std::string(kICloudUnreachable));
  if (*answer.status == 401) co_return runtime::fail(std::string("iCloud didn't accept that Apple ID and app-specific password."));
  if (*answer.status < 200 || *answer.status > 299) co_return runtime::fail(fmt::format("iCloud answered {}.", *answer.status));
  if (!answer.transfer) co_return runtime::fail(answer.transfer.take_error());
  co_return text::to_valid_utf8(answer.body);
}

boost::asio::awaitable<runtime::Result<long>> caldav_put(std::shared_ptr<const http::Client> client, std::string url,
                                                         std::string ics, std::string apple_id, std::string password) {
  if (!sends_credentials_safely(url)) co_return runtime::fail(std::string(kICloudUnreachable));
  http::Request sent;
  sent.method = "PUT";
  sent.url = std::move(url);
  sent.headers = {{"Authorization", basic_credentials(apple_id, password)},
                  {"Content-Type", "text/calendar; charset=utf-8"},
                  {"If-None-Match", "*"}};
  sent.body = std::move(ics);
  const CalDavAnswer answer = co_await stream_blocking(std::move(client), std::move(sent));
  if (!answer.status) co_return runtime::fail(std::string(kICloudUnreachable));
  co_return *answer.status;
}

bool is_icloud_address(const http::UrlParts& root, std::string_view url) {
  const std::optional<http::UrlParts> parts = http::parse_url(url);
  if (!parts || parts->scheme != "https" || parts->login || parts->port != root.port) return false;
  const std::string host = text::ascii_lower(parts->host);
  const std::string root_host = text::ascii_lower(root.host);
  const std::string_view domain = own_domain(root_host);
  if (host == root_host) return true;
  return domain != root_host && (host == domain || host.ends_with(fmt::format(".{}", domain)));
}

std::string absolute_url(std::string_view base, std::string_view href) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  const std::string trimmed(text::trim(href));
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0) != CURLUE_OK) {
    return std::string(href);
  }
  char* resolved = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK || resolved == nullptr) return std::string(href);
  std::string result = resolved;
  curl_free(resolved);
  return result;
}

}  // namespace tirnel::calendar
