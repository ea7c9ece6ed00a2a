#pragma once
// The plumbing of every local peer: a listening socket on 127.0.0.1 (port 0), or on another
// address of this PC, one thread per accepted connection running the peer's own handler, and
// a stop that ends them all.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace tirnel::peers {

class LocalServer {
 public:
  using Handler = std::function<void(boost::asio::ip::tcp::socket& socket)>;

  explicit LocalServer(Handler serve, std::string address = "127.0.0.1");
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Shuts every open connection, ends the acceptor and waits for all threads; once.
  void stop();

  // "http://<address>:<port>"
  std::string base_address() const;

 private:
  void accept_loop();

  Handler serve_;
  std::string address_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> open_sockets_;
  std::vector<std::thread> connections_;
  std::thread acceptor_thread_;
};

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Reads the HTTP requests of one connection one after the other and hands each to `answer`,
// which writes its response and tells whether the connection stays open.
void for_each_request(boost::asio::ip::tcp::socket& socket, const std::function<bool(HttpRequest& request)>& answer);

}  // namespace tirnel::peers
