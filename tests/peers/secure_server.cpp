#include "peers/secure_server.h"

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "peers/test_certificate.h"

namespace tirnel::peers {
namespace {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;

}  // namespace

SecureServer::SecureServer() : server_([this](asio::ip::tcp::socket& socket) { serve_connection(socket); }) {
  auto [certificate, key] = make_test_certificate();
  certificate_ = certificate;
  tls_.use_certificate(asio::buffer(certificate), asio::ssl::context::pem);
  tls_.use_private_key(asio::buffer(key), asio::ssl::context::pem);
}

SecureServer::~SecureServer() { server_.stop(); }

std::string SecureServer::base_address() const {
  std::string address = server_.base_address();
  return "https" + address.substr(address.find(':'));
}

void SecureServer::serve(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[path] = {200, std::move(body), {}};
}

void SecureServer::redirect(const std::string& path, std::string location) {
  std::lock_guard lock(mutex_);
  answers_[path] = {302, "moved", std::move(location)};
}

void SecureServer::serve_connection(asio::ip::tcp::socket& socket) {
  boost::system::error_code error;
  asio::ssl::stream<asio::ip::tcp::socket&> stream(socket, tls_);
  stream.handshake(asio::ssl::stream_base::server, error);
  if (error) return;
  boost::beast::flat_buffer buffer;
  for (;;) {
    HttpRequest request;
    beast_http::read(stream, buffer, request, error);
    if (error) return;
    Answer answer{404, "not found", {}};
    {
      std::lock_guard lock(mutex_);
      if (auto found = answers_.find(std::string(request.target())); found != answers_.end()) answer = found->second;
    }
    beast_http::response<beast_http::string_body> response{static_cast<beast_http::status>(answer.status), request.version()};
    if (!answer.location.empty()) response.set(beast_http::field::location, answer.location);
    response.body() = answer.body;
    response.prepare_payload();
    beast_http::write(stream, response, error);
    if (error || !request.keep_alive()) return;
  }
}

}  // namespace tirnel::peers
