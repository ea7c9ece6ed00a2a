#pragma once
// A self-signed certificate for 127.0.0.1 and localhost, made fresh for the local peers
// that speak TLS.

#include <string>

namespace tirnel::peers {

struct TestCertificate {
  std::string certificate;  // PEM
  std::string key;          // PEM
};

TestCertificate make_test_certificate();

}  // namespace tirnel::peers
