/*
 * Runs a blocking accept loop on one thread and the handler on a further thread per connection.
 * mutex_ covers the stop flag, the list of open descriptors and the start of connection threads,
 * so a new socket is either listed in time for stop to shut it or turned away by accept_loop.
 */
#include "peers/local_server.h"

#include <sys/socket.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <fmt/format.h>

namespace tirnel::peers {

namespace asio = boost::asio;
using asio::ip::tcp;

LocalServer::LocalServer(Handler serve, std::string address)
    : serve_(std::move(serve)),
      address_(std::move(address)),
      acceptor_(io_, tcp::endpoint(asio::ip::make_address(address_), 0)) {
  // Port 0 lets the system choose, so the real port is read back before the accept thread starts.
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (int fd : open_sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  // Wake the blocking accept with a connection of our own.
  boost::system::error_code ignored;
  tcp::socket waker(io_);
  waker.connect(tcp::endpoint(asio::ip::make_address(address_), port_), ignored);
  // The acceptor goes first, so connections_ can no longer grow while it is walked. The lock is
  // already released, because each ending handler needs it to remove its descriptor.
  acceptor_thread_.join();
  for (auto& connection : connections_) connection.join();
}

std::string LocalServer::base_address() const { return fmt::format("http://{}:{}", address_, port_); }

void LocalServer::accept_loop() {
  for (;;) {
    boost::system::error_code error;
    tcp::socket socket(io_);
    acceptor_.accept(socket, error);
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (error) continue;
    // As servers do: an answer written in pieces (TLS records) goes out at once, not after
    // the client's delayed acknowledgement of the first piece (40 ms).
    socket.set_option(tcp::no_delay(true), error);
    open_sockets_.push_back(socket.native_handle());
    connections_.emplace_back([this, socket = std::move(socket)]() mutable {
      serve_(socket);
      std::lock_guard forget(mutex_);
      // The socket is still open here, so its number cannot have been reused by another
      // connection.
      std::erase(open_sockets_, socket.native_handle());
    });
  }
}

void for_each_request(tcp::socket& socket, const std::function<bool(HttpRequest& request)>& answer) {
  // Kept across requests, since a read may already take in bytes of the next one.
  boost::beast::flat_buffer buffer;
  for (;;) {
    HttpRequest request;
    boost::system::error_code error;
    boost::beast::http::read(socket, buffer, request, error);
    if (error || !answer(request)) return;
  }
}

}  // namespace tirnel::peers
