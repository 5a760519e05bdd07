// The callback listener's port rules on Windows: it holds its port alone
// while it runs, and takes it again after an earlier run.
#include "oauth/listener/callback_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <memory>
#include <string>

#include "callback_listener_fixture.h"

namespace oauth::listener {
namespace {

// What another program's bind of 127.0.0.1:port gives, asking to share the
// address: 0, or the socket error.
int BindSharing(unsigned short port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket other(io);
  other.open(boost::asio::ip::tcp::v4());
  BOOL share = TRUE;
  ::setsockopt(other.native_handle(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&share),
               sizeof share);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(other.native_handle(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
  return ::WSAGetLastError();
}

TEST(WindowsCallbackListener, NoOtherProgramCanBindItsPort) {
  ServedListener listener;
  EXPECT_NE(BindSharing(listener.Port()), 0);
}

// The tool closes its connections itself, so they linger after it ends; a
// second run right away must get the port all the same. (Wine cannot show
// the refusal that an exclusive bind meets on Windows; the native run can.)
TEST(WindowsCallbackListener, ListensAgainOnThePortOfAnEndedRunWhileItsConnectionsLinger) {
  unsigned short port = 0;
  {
    ServedListener earlier;
    port = earlier.Port();
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket browser(io);
    browser.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    boost::asio::write(browser, boost::asio::buffer(std::string(
                                    "GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")));
    // Read to the end: the listener closes first, and its side lingers.
    std::string reply;
    boost::system::error_code end;
    boost::asio::read(browser, boost::asio::dynamic_buffer(reply), end);
    EXPECT_EQ(end, boost::asio::error::eof);
    EXPECT_TRUE(reply.ends_with("404 page not found\n")) << reply;
  }
  CallbackListener again(std::make_shared<Router>());
  auto failure = again.Listen(port);
  EXPECT_FALSE(failure) << failure->text;
}

}  // namespace
}  // namespace oauth::listener
