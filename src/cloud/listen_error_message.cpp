#include "cloud/listen_error_message.h"

namespace tirnel::cloud {

std::string listen_error_message(const ListenConnectError& error) {
  if (error.http_status == 401u) return "Please sign in to Tirnel again.";
  return std::string(kUnreachableSentence);
}

}  // namespace tirnel::cloud
