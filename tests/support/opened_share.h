#pragma once
// A share's sealed blob opened the way a share page opens it, by an implementation of its
// own (Debian's Python with its cryptography package), not by the program's code.

#include <string>

namespace tirnel::testing {

// The text that `blob` (base64: nonce, ciphertext, tag) opens to under `key` (base64url
// without padding, as the link carries it); empty when it does not open.
std::string opened_share(const std::string& blob, const std::string& key);

}  // namespace tirnel::testing
