#include "calendar/caldav.h"

#include <optional>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "calendar/send_blocking.h"
#include "http/url_parts.h"
#include "runtime/async_runtime.h"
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

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Not a coroutine: a lambda that captures by moving, made inside a coroutine, frees what it
// moved twice with g++ 12.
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

// The password goes with every request: never over a network in the clear.
bool sends_credentials_safely(const std::string& url) {
  const std::optional<http::UrlParts> parts = http::parse_url(url);
  return parts && parts->scheme == "https" && !parts->login;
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

std::vector<std::string> xml_elements(std::string_view text, std::string_view local_name) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view tag = text.substr(open + 1, close - open - 1);
    const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n"));
    const std::size_t colon = name.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    at = close + 1;
    if (local != local_name || tag.starts_with('/') || tag.ends_with('/')) continue;
    const std::string closing = fmt::format("</{}>", name);
    const std::size_t end = text.find(closing, close + 1);
    if (end == std::string_view::npos) continue;
    found.emplace_back(text.substr(close + 1, end - close - 1));
    at = end + closing.size();
  }
  return found;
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

std::string xml_unescape(std::string_view text) {
  std::string result(text);
  replace_all(result, "&lt;", "<");
  replace_all(result, "&gt;", ">");
  replace_all(result, "&quot;", "\"");
  replace_all(result, "&apos;", "'");
  replace_all(result, "&#13;", "\r");
  replace_all(result, "&amp;", "&");
  return result;
}

}  // namespace tirnel::calendar
