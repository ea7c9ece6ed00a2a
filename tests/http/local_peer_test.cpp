// The local peers' sockets, which every timing of a request against them goes through.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>

#include "http/client.h"
#include "peers/local_server.h"

namespace tirnel::http {
namespace {

// A piece of an answer waiting for the acknowledgement of the piece before would hold a
// large answer back by the client's delayed acknowledgement.
TEST(LocalPeer, SendsEachPieceOfAnAnswerAtOnce) {
  std::atomic<int> no_delay = -1;
  peers::LocalServer server([&](boost::asio::ip::tcp::socket& socket) {
    int value = 0;
    socklen_t size = sizeof value;
    getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NODELAY, &value, &size);
    no_delay = value;
  });
  auto client = Client::create();
  ASSERT_TRUE(client.ok());
  (void)(*client)->send({"GET", server.base_address() + "/"});
  EXPECT_GT(no_delay.load(), 0);
}

}  // namespace
}  // namespace tirnel::http
