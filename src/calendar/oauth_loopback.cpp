#include "calendar/oauth_loopback.h"

#include <array>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include "calendar/form_encoding.h"
#include "runtime/clock.h"
#include "text/utf8.h"

namespace tirnel::calendar {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kDeadline = 300s;
constexpr auto kPollInterval = 100ms;
constexpr auto kReadLimit = 5s;
// Connections held at once while their requests are awaited: a browser opens a few; more
// would let local programs use up the process's files.
constexpr std::size_t kMostWaiting = 32;

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kConnected =
    "<h2>You're connected.</h2><p>You can close this tab and go back to Tirnel.</p>";
constexpr std::string_view kFailed = "<h2>That didn't work.</h2><p>Close this tab and try connecting again in Tirnel.</p>";

// Synchronous socket calls need an io_context only to exist, never to run.
asio::io_context& loopback_io() {
  static asio::io_context io;
  return io;
}

// The second blank-separated piece of the request: its target.
std::string request_target(std::string_view request) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  std::size_t at = 0;
  for (int piece = 0; piece < 2; ++piece) {
    while (at < request.size() && is_space(request[at])) ++at;
    const std::size_t start = at;
    while (at < request.size() && !is_space(request[at])) ++at;
    if (piece == 1) return std::string(request.substr(start, at - start));
  }
  return {};
}

// The query parameters of the target read as an address on localhost; none when that is no
// valid address.
std::map<std::string, std::string> redirect_parameters(const std::string& target) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, ("http://localhost" + target).c_str(), 0) != CURLUE_OK) return {};
  char* query = nullptr;
  if (curl_url_get(url.get(), CURLUPART_QUERY, &query, 0) != CURLUE_OK || query == nullptr) return {};
  std::map<std::string, std::string> fields = form_decode(query);
  curl_free(query);
  return fields;
}

std::string page(std::string_view message) {
  return fmt::format(
      "<!doctype html><meta charset=utf-8><title>Tirnel</title><body "
      "style=\"font-family:system-ui;padding:48px;background:#0e0c12;color:#eee\">{}</body>",
      message);
}

void write_all(tcp::socket& socket, std::string_view bytes) {
  boost::system::error_code ignored;
  // asio::write retries a write the system interrupted and gives up on any other failure.
  asio::write(socket, asio::buffer(bytes), ignored);
}

// The answer to one connection's request, which is then closed; none when the request carried
// neither code nor error.
std::optional<runtime::Result<std::string>> answer_request(tcp::socket& socket, std::string_view received,
                                                           const std::string& expected_state) {
  boost::system::error_code ignored;
  const std::string request = text::to_valid_utf8(received);
  const std::map<std::string, std::string> parameters = redirect_parameters(request_target(request));
  const auto code = parameters.find("code");
  if (code == parameters.end() && !parameters.contains("error")) {
    write_all(socket, kNotFound);
    socket.close(ignored);
    return std::nullopt;
  }
  const auto state = parameters.find("state");
  const bool signed_in = code != parameters.end() && state != parameters.end() && state->second == expected_state;
  const std::string body = page(signed_in ? kConnected : kFailed);
  write_all(socket, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
                                "Connection: close\r\n\r\n{}",
                                body.size(), body));
  socket.close(ignored);
  if (!signed_in) return runtime::fail(std::string(kSignInCancelled));
  return code->second;
}

// An accepted connection whose request has not come yet.
struct Waiting {
  tcp::socket socket;
  runtime::SteadyTime read_by;
};

}  // namespace

runtime::Result<tcp::acceptor> bind_loopback_listener() {
  try {
    tcp::acceptor listener(loopback_io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return listener;
  } catch (const boost::system::system_error& error) {
    return runtime::fail(error.code().message());
  }
}

runtime::Result<std::string> run_oauth_loopback(tcp::acceptor listener, std::string expected_state) {
  boost::system::error_code error;
  listener.non_blocking(true, error);
  if (error) return runtime::fail(error.message());
  runtime::Clock& clock = runtime::clock();
  const runtime::SteadyTime deadline = clock.steady_now() + kDeadline;
  // Every connection waits for its request side by side with the others and with the
  // listener, each to its own limit: one that keeps silent holds up neither the redirect
  // nor the deadline.
  std::list<Waiting> waiting;
  while (true) {
    bool moved = false;
    tcp::socket accepted(loopback_io());
    listener.accept(accepted, error);
    if (!error) {
      moved = true;
      // One that can't wait without blocking is not kept waiting at all.
      boost::system::error_code mode_error;
      accepted.non_blocking(true, mode_error);
      if (!mode_error) {
        // The oldest has been silent the longest; it gets the answer of a request without a code.
        if (waiting.size() == kMostWaiting) {
          write_all(waiting.front().socket, kNotFound);
          waiting.pop_front();
        }
        waiting.push_back({std::move(accepted), clock.steady_now() + kReadLimit});
      }
    } else if (error != asio::error::would_block && error != asio::error::try_again) {
      return runtime::fail(error.message());
    }
    for (auto connection = waiting.begin(); connection != waiting.end();) {
      std::array<char, 8192> buffer;
      boost::system::error_code read_error;
      std::size_t read = connection->socket.read_some(asio::buffer(buffer), read_error);
      const bool pending = read_error == asio::error::would_block || read_error == asio::error::try_again;
      if (pending && clock.steady_now() < connection->read_by) {
        ++connection;
        continue;
      }
      // Only this one read is examined; a failed or late one counts as nothing read.
      if (read_error) read = 0;
      moved = true;
      if (auto outcome = answer_request(connection->socket, std::string_view(buffer.data(), read), expected_state)) {
        listener.close(error);
        return std::move(*outcome);
      }
      connection = waiting.erase(connection);
    }
    if (clock.steady_now() > deadline) return runtime::fail(std::string(kSignInTimedOut));
    if (!moved) clock.sleep_for(kPollInterval);
  }
}

}  // namespace tirnel::calendar
