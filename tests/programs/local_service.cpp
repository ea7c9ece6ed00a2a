// The tests' local stand-in for the cloud service, run on its own so that a contributor can
// try the built program against it: it takes any e-mail address and code at sign-in, and
// answers every dictation with one fixed sentence; other calls get an empty answer.
//
//   build/tests/tirnel_local_service
//
// prints "TIRNEL_API_BASE=http://127.0.0.1:PORT" and serves until its standard input ends
// (Ctrl+D) or it is interrupted (Ctrl+C).

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "peers/cloud_service.h"

namespace {

constexpr const char* dictated = "This is what the local test service hears.";
// Every session's flush is answered: the script counts flushes over all sessions.
constexpr std::size_t answered_dictations = 10000;

}  // namespace

int main() {
  using tirnel::peers::ServiceAnswer;
  tirnel::peers::CloudService service;
  service.answer("/auth/start", ServiceAnswer{200, R"({"loginId":"local"})"});
  service.answer("/auth/poll", ServiceAnswer{200, R"({"token":"local-session"})"});
  service.keep_bodies(false);
  const std::string summary =
      nlohmann::json{{"type", "summary"}, {"cost", 0}, {"turn", "local"}, {"text", dictated}}.dump();
  for (std::size_t nth = 1; nth <= answered_dictations; ++nth) {
    service.listen().answer(tirnel::peers::Received::Flush, {tirnel::peers::text_frame(summary)},
                            tirnel::peers::Then::StayOpen, nth);
  }
  std::printf("TIRNEL_API_BASE=%s\n", service.base_address().c_str());
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
