#include "calendar/caldav.h"

#include <optional>
#include <unordered_map>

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

std::vector<std::string> xml_elements(std::string_view text, std::string_view local_name) {
  // Where each closing text "</name>" of the wanted local name begins, by the name as written,
  // found in one pass: looking for it afresh after every opening tag that has none would read
  // the rest of the text once per such tag.
  struct Closings {
    std::vector<std::size_t> at;
    std::size_t next = 0;  // the first not yet passed by the scan below
  };
  std::unordered_map<std::string_view, Closings> closings;
  std::size_t name_end = 0;
  for (std::size_t open = text.find("</"); open != std::string_view::npos; open = text.find("</", open + 1)) {
    // The first ">" after one "</" is the first after every later one before it.
    if (name_end < open + 2) name_end = text.find('>', open + 2);
    if (name_end == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 2, name_end - open - 2);
    const std::size_t colon = name.rfind(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local_name) closings[name].at.push_back(open);
  }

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
    const auto named = closings.find(name);
    if (named == closings.end()) continue;
    Closings& closing = named->second;
    while (closing.next < closing.at.size() && closing.at[closing.next] < at) ++closing.next;
    if (closing.next == closing.at.size()) continue;
    const std::size_t end = closing.at[closing.next];
    found.emplace_back(text.substr(at, end - at));
    at = end + name.size() + 3;
  }
  return found;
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

std::string xml_unescape(std::string_view text) {
  std::string result(text);
  for (auto [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
                                   {"&#13;", "\r"}, {"&amp;", "&"}}) {
    result = text::replace_all(result, entity, character);
  }
  return result;
}

}  // namespace tirnel::calendar
