#include "cloud/sentences.h"

namespace tirnel::cloud {

std::string listen_error_message(const ListenConnectError& error) {
  return std::string(error.http_status == 401u ? kSignInAgain : kUnreachable);
}

}  // namespace tirnel::cloud
