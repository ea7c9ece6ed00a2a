#include "support/opened_share.h"

#include "support/command_output.h"

namespace tirnel::testing {

std::string opened_share(const std::string& blob, const std::string& key) {
  return command_output(
      "/usr/bin/python3 -c 'import sys, base64\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "blob = base64.b64decode(sys.argv[1], validate=True)\n"
      "key = base64.urlsafe_b64decode(sys.argv[2] + \"=\")\n"
      "sys.stdout.buffer.write(AESGCM(key).decrypt(blob[:12], blob[12:], None))' '" +
      blob + "' '" + key + "'");
}

}  // namespace tirnel::testing
