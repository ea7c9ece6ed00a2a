#include "peers/secure_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace tirnel::peers {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

std::string pem_of(int (*write)(BIO*, void*), void* object) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get(), object) != 1) throw std::runtime_error("PEM writing failed");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// A self-signed certificate for 127.0.0.1 and its key, both in PEM.
std::pair<std::string, std::string> make_certificate() {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Owned<X509, X509_free> certificate(X509_new());
  if (!key || !certificate) throw std::runtime_error("no certificate could be made");
  X509* cert = certificate.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key.get());
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION, X509_EXTENSION_free> names(
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
  if (!names || X509_add_ext(cert, names.get(), -1) != 1 || X509_sign(cert, key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("no certificate could be made");
  return {pem_of([](BIO* bio, void* x) { return PEM_write_bio_X509(bio, static_cast<X509*>(x)); }, cert),
          pem_of(
              [](BIO* bio, void* k) {
                return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr, nullptr);
              },
              key.get())};
}

}  // namespace

std::string use_loopback_certificate(asio::ssl::context& tls) {
  auto [certificate, key] = make_certificate();
  tls.use_certificate(asio::buffer(certificate), asio::ssl::context::pem);
  tls.use_private_key(asio::buffer(key), asio::ssl::context::pem);
  return certificate;
}

SecureServer::SecureServer() : server_([this](asio::ip::tcp::socket& socket) { serve_connection(socket); }) {
  certificate_ = use_loopback_certificate(tls_);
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
    http::read(stream, buffer, request, error);
    if (error) return;
    Answer answer{404, "not found", {}};
    {
      std::lock_guard lock(mutex_);
      if (auto found = answers_.find(std::string(request.target())); found != answers_.end()) answer = found->second;
    }
    http::response<http::string_body> response{static_cast<http::status>(answer.status), request.version()};
    if (!answer.location.empty()) response.set(http::field::location, answer.location);
    response.body() = answer.body;
    response.prepare_payload();
    http::write(stream, response, error);
    if (error || !request.keep_alive()) return;
  }
}

}  // namespace tirnel::peers
