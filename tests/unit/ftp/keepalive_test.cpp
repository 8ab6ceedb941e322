// The control connection keeps itself known to NAT boxes and firewalls during long transfers.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "client_fixture.h"

namespace pellux::test {
namespace {

int socketOption(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
  return value;
}

TEST(ControlKeepAlive, TheControlConnectionProbesAfterAMinuteOfSilence) {
  ScriptedFtpServer server;
  TestLog log;
  FtpClient client;
  configureClient(client, server.port(), log.log);
  ASSERT_TRUE(client.connectControl());
  const int fd = client.controlSocket().nativeHandle();
  EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 60);
}

}  // namespace
}  // namespace pellux::test
