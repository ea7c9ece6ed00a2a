#include "cloud/listen_socket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <bit>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "runtime/wakeup.h"

namespace tirnel::cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using PlainSocket = websocket::stream<tcp::socket>;
using SecureSocket = websocket::stream<asio::ssl::stream<tcp::socket>>;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

std::string transport_text(const boost::system::error_code& error) {
  return "websocket connection error: " + error.message();
}

}  // namespace

struct ListenSocket::Impl {
  explicit Impl(asio::any_io_executor executor) : resolver(executor) {}

  asio::ssl::context tls{asio::ssl::context::tls_client};  // outlives the socket that uses it
  tcp::resolver resolver;
  std::unique_ptr<PlainSocket> plain;
  std::unique_ptr<SecureSocket> secure;
  beast::flat_buffer buffer;
  bool connecting = true;
  std::optional<std::string> given_up;  // why the connecting was given up
  bool closing = false;
  std::uint64_t writes = 0;  // started so far; the one in flight when `writing`
  bool writing = false;
  bool write_timed_out = false;
  bool reading = false;
  runtime::Wakeup read_ended;

  template <class F>
  decltype(auto) with_socket(F&& use) {
    return plain ? use(*plain) : use(*secure);
  }

  void shut() {
    boost::system::error_code ignored;
    with_socket([&](auto& socket) { beast::get_lowest_layer(socket).close(ignored); });
  }
};

namespace {

// Runs `abort` on the socket's executor when `limit` passes first; cancelled on destruction.
class TimeLimit {
 public:
  TimeLimit(const std::shared_ptr<ListenSocket::Impl>& impl, asio::any_io_executor executor, runtime::Duration limit,
            std::function<void(ListenSocket::Impl&)> abort) {
    std::weak_ptr<ListenSocket::Impl> weak = impl;
    id_ = runtime::clock().schedule_after(limit, [weak, executor, abort = std::move(abort)] {
      asio::post(executor, [weak, abort] {
        if (auto impl = weak.lock()) abort(*impl);
      });
    });
  }
  ~TimeLimit() { runtime::clock().cancel(id_); }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

 private:
  runtime::TimerId id_;
};

void give_up_connecting(ListenSocket::Impl& impl, std::string why) {
  if (!impl.connecting || impl.given_up) return;
  impl.given_up = std::move(why);
  impl.resolver.cancel();
  impl.shut();
}

void set_up_tls(ListenSocket::Impl& impl, const ListenHandshake& handshake) {
  impl.tls.set_verify_mode(asio::ssl::verify_peer);
  boost::system::error_code ignored;
  if (handshake.trusted_certificates.empty()) {
    impl.tls.set_default_verify_paths(ignored);
  } else {
    impl.tls.add_certificate_authority(asio::buffer(handshake.trusted_certificates), ignored);
  }
}

// The certificate must name the host: by address for an address, else by name (sent as SNI).
void name_the_peer(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  boost::system::error_code not_address;
  asio::ip::make_address(host, not_address);
  if (!not_address) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    SSL_set_tlsext_host_name(ssl, host.c_str());
  }
}

template <class Socket>
asio::awaitable<std::optional<ListenConnectError>> upgrade(Socket& socket, const ListenHandshake& handshake) {
  socket.auto_fragment(false);
  socket.set_option(websocket::stream_base::decorator([headers = handshake.headers](websocket::request_type& request) {
    request.erase(beast::http::field::user_agent);
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  websocket::response_type response;
  auto [error] =
      co_await socket.async_handshake(response, handshake.target.authority, handshake.target.target, as_result);
  if (!error) co_return std::nullopt;
  ListenConnectError failure{std::nullopt, transport_text(error)};
  if (error == websocket::error::upgrade_declined) failure.http_status = response.result_int();
  co_return failure;
}

template <class Socket>
asio::awaitable<runtime::Status> write_message(const std::shared_ptr<ListenSocket::Impl>& impl, Socket& socket,
                                               bool binary, asio::const_buffer bytes, runtime::Duration limit) {
  auto executor = co_await asio::this_coro::executor;
  const std::uint64_t number = ++impl->writes;
  const TimeLimit time_limit(impl, executor, limit, [number](ListenSocket::Impl& late) {
    if (!late.writing || late.writes != number) return;
    late.write_timed_out = true;
    late.shut();
  });
  impl->writing = true;
  socket.binary(binary);
  auto [error, written] = co_await socket.async_write(bytes, as_result);
  impl->writing = false;
  if (impl->write_timed_out) co_return runtime::fail(std::string(kWriteTimedOut));
  if (error) co_return runtime::fail(transport_text(error));
  co_return runtime::Status{};
}

}  // namespace

asio::awaitable<runtime::Result<ListenSocket, ListenConnectError>> ListenSocket::connect(
    const ListenHandshake& handshake, runtime::Duration limit, std::stop_token stop) {
  using Failed = runtime::Failure<ListenConnectError>;
  auto executor = co_await asio::this_coro::executor;
  auto impl = std::make_shared<Impl>(executor);
  if (handshake.target.secure) {
    set_up_tls(*impl, handshake);
    impl->secure = std::make_unique<SecureSocket>(executor, impl->tls);
  } else {
    impl->plain = std::make_unique<PlainSocket>(executor);
  }
  const TimeLimit time_limit(impl, executor, limit,
                             [](Impl& late) { give_up_connecting(late, "websocket connection timed out"); });
  const std::stop_callback cancel(stop, [weak = std::weak_ptr<Impl>(impl), executor] {
    asio::post(executor, [weak] {
      if (auto late = weak.lock()) give_up_connecting(*late, "websocket connection cancelled");
    });
  });
  auto failed = [&](const boost::system::error_code& error) {
    return Failed{{std::nullopt, impl->given_up ? *impl->given_up : transport_text(error)}};
  };

  const auto& target = handshake.target;
  auto [resolve_error, endpoints] = co_await impl->resolver.async_resolve(target.host, target.port, as_result);
  if (resolve_error || impl->given_up) co_return failed(resolve_error);
  auto& lowest = impl->with_socket([](auto& socket) -> tcp::socket& { return beast::get_lowest_layer(socket); });
  auto [connect_error, endpoint] = co_await asio::async_connect(lowest, endpoints, as_result);
  if (connect_error || impl->given_up) co_return failed(connect_error);

  std::optional<ListenConnectError> refused;
  if (impl->secure) {
    name_the_peer(impl->secure->next_layer().native_handle(), target.host);
    auto [tls_error] = co_await impl->secure->next_layer().async_handshake(asio::ssl::stream_base::client, as_result);
    if (tls_error || impl->given_up) co_return failed(tls_error);
    refused = co_await upgrade(*impl->secure, handshake);
  } else {
    refused = co_await upgrade(*impl->plain, handshake);
  }
  if (impl->given_up) co_return failed({});
  if (refused) co_return Failed{std::move(*refused)};
  impl->connecting = false;
  co_return ListenSocket(std::move(impl));
}

asio::awaitable<runtime::Status> ListenSocket::send_text(std::string_view text, runtime::Duration limit) {
  const asio::const_buffer bytes(text.data(), text.size());
  if (impl_->plain) co_return co_await write_message(impl_, *impl_->plain, false, bytes, limit);
  co_return co_await write_message(impl_, *impl_->secure, false, bytes, limit);
}

asio::awaitable<runtime::Status> ListenSocket::send_samples(std::span<const std::int16_t> samples,
                                                            runtime::Duration limit) {
  std::vector<std::uint8_t> swapped;
  asio::const_buffer bytes(samples.data(), samples.size_bytes());
  if constexpr (std::endian::native != std::endian::little) {
    swapped.reserve(samples.size_bytes());
    for (const std::int16_t sample : samples) {
      const auto bits = static_cast<std::uint16_t>(sample);
      swapped.push_back(static_cast<std::uint8_t>(bits & 0xff));
      swapped.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    bytes = asio::buffer(swapped);
  }
  if (impl_->plain) co_return co_await write_message(impl_, *impl_->plain, true, bytes, limit);
  co_return co_await write_message(impl_, *impl_->secure, true, bytes, limit);
}

void ListenSocket::start_read(std::function<void(SocketEvent)> done) {
  impl_->reading = true;
  impl_->with_socket([&](auto& socket) {
    socket.async_read(impl_->buffer, [impl = impl_, &socket, done = std::move(done)](
                                         const boost::system::error_code& error, std::size_t size) {
      SocketEvent event;
      if (error == websocket::error::closed) {
        event.kind = SocketEvent::Kind::Closed;
      } else if (error) {
        event.data = transport_text(error);
      } else {
        event.kind = socket.got_text() ? SocketEvent::Kind::Text : SocketEvent::Kind::Binary;
        event.data = beast::buffers_to_string(impl->buffer.data());
        impl->buffer.consume(size);
      }
      impl->reading = false;
      impl->read_ended.notify();
      done(std::move(event));
    });
  });
}

asio::awaitable<void> ListenSocket::close(runtime::Duration limit) {
  auto executor = co_await asio::this_coro::executor;
  {
    const TimeLimit time_limit(impl_, executor, limit, [](Impl& late) {
      if (late.closing) late.shut();
    });
    impl_->closing = true;
    const websocket::close_reason no_status(websocket::close_code::none);
    if (impl_->plain) {
      co_await impl_->plain->async_close(no_status, as_result);
    } else {
      co_await impl_->secure->async_close(no_status, as_result);
    }
    impl_->closing = false;
  }
  co_await drop();
}

asio::awaitable<void> ListenSocket::drop() {
  impl_->shut();
  while (impl_->reading) co_await impl_->read_ended.wait();
}

}  // namespace tirnel::cloud
