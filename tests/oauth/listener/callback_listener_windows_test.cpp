// The callback listener on Windows: it holds its port alone while it runs,
// takes it again after an earlier run, and serves through the same router
// as elsewhere.
#include "oauth/listener/callback_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oauth/exchange/exchange_client.h"

namespace oauth::listener {
namespace {

using namespace std::chrono_literals;

// A listener on a port of the system's choosing, served on a thread of its
// own until the test ends.
class ServedListener {
 public:
  ServedListener() : listener_(std::make_shared<CallbackListener>(std::make_shared<Router>())) {
    auto failure = listener_->Listen(0);
    EXPECT_FALSE(failure) << failure->text;
    serving_ = std::thread([listener = listener_] { EXPECT_FALSE(listener->Serve()); });
  }
  ~ServedListener() {
    auto failure = listener_->Shutdown(5s);
    EXPECT_FALSE(failure) << failure->text;
    serving_.join();
  }
  unsigned short Port() const { return listener_->Port(); }

 private:
  std::shared_ptr<CallbackListener> listener_;
  std::thread serving_;
};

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

TEST(WindowsCallbackListener, ABusyPortFailsWithTheBindStepAndTheSystemsText) {
  ServedListener holder;
  CallbackListener second(std::make_shared<Router>());
  auto failure = second.Listen(holder.Port());
  ASSERT_TRUE(failure);
  const std::string prefix = "listen tcp 127.0.0.1:" + std::to_string(holder.Port()) + ": bind: ";
  ASSERT_TRUE(failure->text.starts_with(prefix)) << failure->text;
  std::string reason = failure->text.substr(prefix.size());
  ASSERT_FALSE(reason.empty());
  EXPECT_TRUE(std::islower(static_cast<unsigned char>(reason[0]))) << reason;
  EXPECT_NE(reason.back(), '.') << reason;
}

TEST(WindowsCallbackListener, AnswersUnknownPathsWithNotFound) {
  ServedListener listener;
  exchange::ExchangeClient client;
  auto reply = client.Post("http://127.0.0.1:" + std::to_string(listener.Port()) + "/other", {}, "");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply.value().status_text, "404 Not Found");
  EXPECT_EQ(reply.value().content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(reply.value().body, "404 page not found\n");
}

// One request on a fresh connection, read to its end: the reply's status line.
std::string StatusLine(unsigned short port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket client(io);
  client.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  boost::asio::write(client, boost::asio::buffer(request));
  std::string reply;
  boost::system::error_code ec;
  boost::asio::read_until(client, boost::asio::dynamic_buffer(reply), "\r\n", ec);
  return reply.substr(0, reply.find("\r\n"));
}

// The accepting loop takes what waits without blocking, as on POSIX, and the
// protocol's small points are the same.
TEST(WindowsCallbackListener, ServesACrowdOfConnectionsAndTheSmallPointsOfTheProtocol) {
  ServedListener listener;
  boost::asio::io_context io;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> crowd;
  for (int n = 0; n < 100; ++n) {
    crowd.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
    crowd.back()->connect({boost::asio::ip::make_address_v4("127.0.0.1"), listener.Port()});
    const std::string request = "GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    boost::asio::write(*crowd.back(), boost::asio::buffer(request));
  }
  for (auto& client : crowd) {
    std::string reply;
    boost::system::error_code end;
    boost::asio::read(*client, boost::asio::dynamic_buffer(reply), end);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 Not Found\r\n")) << reply;
  }
  const std::string long_redirect = "GET //x?" + std::string(9000, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string after_empty_line = "\r\nGET /other HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(StatusLine(listener.Port(), after_empty_line), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(StatusLine(listener.Port(), "GET /other HTTP/1.1\r\n\r\n"), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(StatusLine(listener.Port(), long_redirect), "HTTP/1.1 414 URI Too Long");
}

// A browser keeps its connection open after the reply, idle; the shutdown
// closes it at once.
TEST(WindowsCallbackListener, ShutdownEndsAnIdleKeepAliveConnection) {
  auto listener = std::make_shared<CallbackListener>(std::make_shared<Router>());
  ASSERT_FALSE(listener->Listen(0));
  std::thread serving([listener] { EXPECT_FALSE(listener->Serve()); });
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket browser(io);
  browser.connect({boost::asio::ip::make_address_v4("127.0.0.1"), listener->Port()});
  boost::asio::write(browser, boost::asio::buffer(std::string("GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  std::string reply;
  boost::asio::read_until(browser, boost::asio::dynamic_buffer(reply), "404 page not found\n");
  auto failure = listener->Shutdown(5s);
  EXPECT_FALSE(failure) << failure->text;
  serving.join();
}

// The listener's stopped line is out before the shutdown returns, which on
// a time-out is right before the process ends.
TEST(WindowsCallbackListener, ShutdownReturnsOnceTheListenerHasStoppedAccepting) {
  auto listener = std::make_shared<CallbackListener>(std::make_shared<Router>());
  ASSERT_FALSE(listener->Listen(0));
  std::atomic<bool> stopped{false};
  std::thread serving([&] {
    EXPECT_FALSE(listener->Serve([&] {
      std::this_thread::sleep_for(200ms);
      stopped = true;
    }));
  });
  EXPECT_FALSE(listener->Shutdown(5s));
  EXPECT_TRUE(stopped);
  serving.join();
}

}  // namespace
}  // namespace oauth::listener
