#include "cloud/sender.h"

#include <algorithm>

#include "cloud/api_address.h"
#include "cloud/api_error.h"
#include "cloud/device_id.h"
#include "cloud/selected_workspace.h"
#include "cloud/sentences.h"
#include "json/reader.h"
#include "json/writer.h"
#include "runtime/async_runtime.h"
#include "runtime/local_time.h"
#include "settings/credentials.h"
#include "text/characters.h"

namespace tirnel::cloud {
namespace {

using runtime::Error;
using runtime::Result;

bool takes_workspace_header(std::string_view path) { return path == "/me" || path.starts_with("/v1/"); }

http::Request build_request(std::string method, std::string url, std::string_view path,
                            const std::optional<json::Value>& body) {
  http::Request request{std::move(method), std::move(url), {}, {}, call_timeouts().request, kAnswerLimit};
  if (auto token = settings::read_credential("session")) request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (const std::uint64_t workspace = selected_workspace().load(); workspace != 0 && takes_workspace_header(path)) {
    request.headers.emplace_back("X-Workspace-Id", std::to_string(workspace));
  }
  if (path == "/me") request.headers.emplace_back("X-Device-Id", device_id());
  if (auto zone = runtime::local_zone_name()) request.headers.emplace_back("X-Time-Zone", *zone);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::dump(*body);
  }
  return request;
}

Result<CloudAnswer, Error> send_now(const http::Client& client, const std::string& method, const std::string& path,
                                    const std::optional<json::Value>& body) {
  auto answer = exchange_now(client, method, path, body);
  if (answer && answer->status >= 400) return runtime::fail(Error(failure_sentence(answer->status, answer->value)));
  return answer;
}

Result<json::Value> value_only(Result<CloudAnswer, Error> sent) {
  if (!sent) return runtime::fail(sent.error().message());
  return std::move(sent->value);
}

}  // namespace

Result<CloudAnswer, Error> exchange_now(const http::Client& client, const std::string& method, const std::string& path,
                                        const std::optional<json::Value>& body) {
  auto url = credential_url(path);
  if (!url) return runtime::fail(Error(url.take_error()));
  auto response = client.send(build_request(method, std::move(*url), path, body));
  if (!response) return runtime::fail(Error(std::string(kUnreachable), Error(response.take_error())));
  return CloudAnswer{static_cast<std::uint16_t>(response->status), answer_value(response->body)};
}

CallTimeouts& call_timeouts() {
  static CallTimeouts timeouts;
  return timeouts;
}

json::Value answer_value(const std::string& body) {
  if (body.empty()) return nullptr;
  auto parsed = json::parse(body);
  return parsed ? std::move(parsed).value() : json::Value(nullptr);
}

std::string failure_sentence(long status, const json::Value& body) {
  if (status == 401) return std::string(kSignInAgain);
  if (auto error = api_error_from_value(body)) return std::move(error->error);
  return std::string(kSomethingWentWrong);
}

boost::asio::awaitable<Result<CloudAnswer, Error>> send_request(std::shared_ptr<const http::Client> client,
                                                                std::string method, std::string path,
                                                                std::optional<json::Value> body) {
  return runtime::async_runtime().blocking(
      [client = std::move(client), method = std::move(method), path = std::move(path), body = std::move(body)] {
        return send_now(*client, method, path, body);
      });
}

namespace {

bool known_method(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "DELETE";
}

}  // namespace

boost::asio::awaitable<Result<json::Value>> request_by_method(std::shared_ptr<const http::Client> client,
                                                              std::string method, std::string path,
                                                              std::optional<json::Value> body) {
  if (!known_method(method)) co_return runtime::fail(std::string(kInvalidRequest));
  co_return value_only(co_await send_request(std::move(client), std::move(method), std::move(path), std::move(body)));
}

Result<json::Value> request_by_method_now(const http::Client& client, const std::string& method,
                                          const std::string& path, const std::optional<json::Value>& body) {
  if (!known_method(method)) return runtime::fail(std::string(kInvalidRequest));
  return value_only(send_now(client, method, path, body));
}

namespace {

// A byte that has no place in a path sent as typed: C0 controls, the blank and DEL.
bool is_control_or_blank(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// A C1 control (U+0080 to U+009F) or one of the Unicode blanks beyond ASCII, in UTF-8.
bool has_wide_control_or_blank(std::string_view path) {
  static constexpr std::string_view blanks[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                                "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f",
                                                "\u3000"};
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto lead = static_cast<unsigned char>(path[i]);
    const auto next = static_cast<unsigned char>(path[i + 1]);
    if (lead == 0xc2 && next >= 0x80 && next <= 0x9f) return true;
  }
  for (std::string_view blank : blanks) {
    if (path.find(blank) != std::string_view::npos) return true;
  }
  return false;
}

// An escape in the path's segments that the service could decode into a separator, a dot
// (and so "." or ".." after decoding), a NUL, or a second round of escapes ("%252e").
bool has_encoded_separator_or_dot(std::string_view path) {
  path = path.substr(0, path.find('?'));
  static constexpr std::string_view refused[] = {"2f", "5c", "2e", "25", "00"};
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    const std::string escape = text::to_lower(path.substr(at + 1, 2));
    if (std::find(std::begin(refused), std::end(refused), escape) != std::end(refused)) return true;
  }
  return false;
}

// A ".." standing alone between the separators of the path or the query ("?/../me",
// "&next=.."): a service or a proxy before it that reads such a piece as a path would climb
// out of the workspace interface. Dots within a piece ("q=v2..3") are a search's own.
bool has_dot_dot_piece(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find_first_of("/?&=", start);
    if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

runtime::Status check_workspace_request(std::string_view path, std::string_view method) {
  const bool under = path == "/workspaces" || (path.size() > 12 && path.starts_with("/workspaces/"));
  const bool plain = std::none_of(path.begin(), path.end(), [](char c) { return is_control_or_blank(c); }) &&
                     !has_wide_control_or_blank(path);
  const std::string_view segments = path.substr(0, path.find('?'));
  if (!under || segments.find("..") != std::string_view::npos || has_dot_dot_piece(path) ||
      path.find('#') != std::string_view::npos ||
      path.find('\\') != std::string_view::npos || !plain || has_encoded_separator_or_dot(path)) {
    return runtime::fail(std::string(kInvalidWorkspaceRequest));
  }
  if (method != "GET" && method != "POST" && method != "DELETE") return runtime::fail(std::string(kInvalidWorkspaceAction));
  return {};
}

boost::asio::awaitable<Result<json::Value>> send_workspace_request(std::shared_ptr<const http::Client> client,
                                                                   std::string path, std::string method,
                                                                   std::optional<json::Value> body) {
  if (runtime::Status checked = check_workspace_request(path, method); !checked) {
    co_return runtime::fail(checked.take_error());
  }
  co_return value_only(co_await send_request(std::move(client), std::move(method), std::move(path), std::move(body)));
}

}  // namespace tirnel::cloud
