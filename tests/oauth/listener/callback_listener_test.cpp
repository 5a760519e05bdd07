// The callback listener on 127.0.0.1 and a port of the system's choosing,
// with raw connections that send what browsers and hostile clients send:
// the same on every platform.
#include "oauth/listener/callback_listener.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "callback_listener_fixture.h"
#include "oauth/exchange/exchange_client.h"
#include "support/loopback_client.h"

namespace oauth::listener {
namespace {

using namespace std::chrono_literals;

using testing_support::LoopbackClient;
using testing_support::Reply;

class Listener : public ::testing::Test {
 protected:
  void Start(ListenerLimits limits = {}, std::shared_ptr<Router> router = TestRouter()) {
    listener_ = std::make_shared<CallbackListener>(router, limits);
    auto failure = listener_->Listen(0);
    ASSERT_FALSE(failure) << failure->text;
    ASSERT_NE(listener_->Port(), 0);
    serving_ = std::thread([listener = listener_] { EXPECT_FALSE(listener->Serve()); });
  }

  void TearDown() override {
    if (!listener_) return;
    EXPECT_FALSE(listener_->Shutdown(5s));
    serving_.join();
  }

  unsigned short port() const { return listener_->Port(); }

  // One request on a fresh connection.
  std::optional<Reply> Fetch(const std::string& request) {
    LoopbackClient client(port());
    if (!client.Send(request)) return std::nullopt;
    return client.ReadReply();
  }

  std::shared_ptr<CallbackListener> listener_;
  std::thread serving_;
};

// Browsers send every cookie they keep for 127.0.0.1, in one field.
TEST_F(Listener, ServesLongRequestHeads) {
  Start();
  std::string small_fields;
  while (small_fields.size() < (size_t{1} << 20) - 1024) small_fields += "a:\r\n";
  const std::string fields[] = {
      "Cookie: " + std::string(size_t{64} << 10, 'c') + "\r\n",
      "Cookie: " + std::string((size_t{1} << 20) - 1024, 'c') + "\r\n",
      small_fields,
  };
  for (const auto& field : fields) {
    auto reply = Fetch(Get("/oauth/callback?state=a|b", field));
    ASSERT_TRUE(reply) << field.size();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->body, "state=a|b");
  }
}

TEST_F(Listener, RefusesAHeadOverTheLimitAndServesTheNextRequest) {
  Start();
  std::string small_fields;
  while (small_fields.size() < (size_t{2} << 20)) small_fields += "a:\r\n";
  const std::string fields[] = {"Cookie: " + std::string(size_t{2} << 20, 'c') + "\r\n", small_fields};
  for (const auto& field : fields) {
    LoopbackClient client(port());
    // The listener stops reading at the limit, so sending may fail part way.
    client.Send(Get("/oauth/callback?state=x", field));
    auto refusal = client.ReadReply();
    ASSERT_TRUE(refusal) << field.substr(0, 10);
    EXPECT_EQ(refusal->status, 431u);
    EXPECT_EQ(refusal->body, "431 Request Header Fields Too Large");
    EXPECT_TRUE(client.Closed());

    auto next = Fetch(Get("/oauth/callback?state=y"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "state=y");
  }
}

TEST_F(Listener, RefusesABodyOverTheLimit) {
  Start({.body_bytes = 1024});
  const std::string form = "application/x-www-form-urlencoded";
  auto within = Fetch(Post("Content-Type: " + form + "\r\nContent-Length: 1024\r\n",
                           "state=s&pad=" + std::string(1024 - 12, 'p')));
  ASSERT_TRUE(within);
  EXPECT_EQ(within->body, "state=s");

  const std::string over[] = {
      Post("Content-Length: 1025\r\n", std::string(1025, 'p')),
      Post("Transfer-Encoding: chunked\r\n", "400\r\n" + std::string(1024, 'p') + "\r\n1\r\np\r\n0\r\n\r\n"),
  };
  for (const auto& request : over) {
    auto refusal = Fetch(request);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 413u);
    EXPECT_EQ(refusal->body, "413 Payload Too Large");
  }
}

// Read as having no body, its body would be taken for the next request.
TEST_F(Listener, RefusesATransferCodingItCannotHonourAndCloses) {
  Start();
  for (const char* coding : {"xchunked", "chunked, identity"}) {
    LoopbackClient client(port());
    ASSERT_TRUE(client.Send(
        Post(std::string("Transfer-Encoding: ") + coding + "\r\n", Get("/oauth/callback?state=smuggled"))));
    auto refusal = client.ReadReply();
    ASSERT_TRUE(refusal) << coding;
    EXPECT_EQ(refusal->status, 400u) << coding;
    EXPECT_EQ(refusal->body, "400 Bad Request");
    EXPECT_TRUE(client.Closed()) << coding;
  }
}

// A chunk-size line and the trailer must fit in the connection's buffer,
// which is bounded by the head limit; the listener closes the connection
// long before the client has sent all it meant to.
TEST_F(Listener, ClosesAConnectionWithAnEndlessChunkExtensionOrTrailer) {
  Start({.head_bytes = 64 << 10});
  const std::string chunked = Post("Transfer-Encoding: chunked\r\n", "");
  for (const std::string& start : {chunked + "1;ext=", chunked + "1\r\nx\r\n0\r\nTrailer: "}) {
    LoopbackClient client(port());
    ASSERT_TRUE(client.Send(start));
    EXPECT_FALSE(client.Send(std::string(size_t{64} << 20, 'e'))) << start;
    auto refusal = client.ReadReply();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 400u);
  }
  auto next = Fetch(Get("/oauth/callback?state=z"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "state=z");
}

// RFC 9112: an empty line before the request line is ignored (2.2), and an
// HTTP/1.1 request needs exactly one Host field (3.2). A redirect whose
// Location would be too long gets 414, with no logger line.
TEST_F(Listener, AnswersTheSmallPointsOfTheProtocol) {
  Start();
  const std::string long_target = "//oauth/callback?state=" + std::string(kLongestLocation, 's');
  struct Case {
    std::string request;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {"\r\n" + Get("/oauth/callback?state=e"), 200, "state=e"},
      {"\r\n\r\n" + Get("/oauth/callback?state=e2"), 200, "state=e2"},
      {"GET /oauth/callback?state=h HTTP/1.1\r\n\r\n", 400, "400 Bad Request"},
      {"GET /oauth/callback?state=h HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, "400 Bad Request"},
      {"GET /oauth/callback?state=h10 HTTP/1.0\r\n\r\n", 200, "state=h10"},
      {"GET /oauth/callback?state=h10 HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400, "400 Bad Request"},
      {Get(long_target), 414, "414 URI Too Long"},
      {Get(long_target.substr(0, kLongestLocation)), 301, ""},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    auto reply = Fetch(c.request);
    ASSERT_TRUE(reply) << c.request.substr(0, 60);
    EXPECT_EQ(reply->status, c.status) << c.request.substr(0, 60);
    if (!c.body.empty()) {
      EXPECT_EQ(reply->body, c.body) << c.request.substr(0, 60);
    }
  }
  // A CR alone may be the start of an empty line: the request after it is read.
  LoopbackClient split(port());
  ASSERT_TRUE(split.Send("\r"));
  EXPECT_FALSE(split.Readable(50ms));
  ASSERT_TRUE(split.Send("\n" + Get("/oauth/callback?state=split")));
  auto reply = split.ReadReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "state=split");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// What connections hold beyond one read each is shared and bounded: a long
// head or body that finds it spent is refused, while a short request still
// fits. A request's buffer gives back what it held once the request is read,
// even with the start of the next one in it.
TEST_F(Listener, SharesABoundedMemoryAmongLongRequests) {
  Start({.shared_bytes = std::size_t{1} << 20});
  const std::string cookie = "Cookie: " + std::string(700 << 10, 'c') + "\r\n";
  std::vector<std::unique_ptr<LoopbackClient>> kept;  // stay open, idle, with the start of another request
  for (int round = 0; round < 2; ++round) {
    kept.push_back(std::make_unique<LoopbackClient>(port()));
    ASSERT_TRUE(kept.back()->Send(Get("/oauth/callback?state=long", cookie) + "GET /oauth/callback?s"));
    auto first = kept.back()->ReadReply();
    ASSERT_TRUE(first) << round;
    EXPECT_EQ(first->body, "state=long") << round;
  }
  LoopbackClient stalled(port());  // holds most of the shared bytes, and waits
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000000\r\n";
  ASSERT_TRUE(stalled.Send(Post(form, "state=" + std::string(800 << 10, 'b'))));
  std::this_thread::sleep_for(100ms);
  LoopbackClient refused(port());
  refused.Send(Post(form, "state=" + std::string(500 << 10, 'b')));
  auto refusal = refused.ReadReply();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 413u);
  EXPECT_TRUE(refused.Closed());
  auto small = Fetch(Get("/oauth/callback?state=small"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "state=small");
}

TEST_F(Listener, WaitsForAFreeSlotAtTheConnectionLimit) {
  Start({.connections = 2, .yield_after = std::chrono::minutes(10)});
  auto first = std::make_unique<LoopbackClient>(port());
  LoopbackClient second(port());
  LoopbackClient third(port());
  ASSERT_TRUE(third.Send(Get("/oauth/callback?state=3")));
  EXPECT_FALSE(third.Readable(300ms));  // not accepted while both slots are held

  first.reset();
  auto reply = third.ReadReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "state=3");
}

// Any local program can open connections and stall them; a stalled one
// gives its slot to a new connection. The one that has stalled longest goes
// first, whether it sent nothing, part of a head, or a head without its body.
TEST_F(Listener, StalledConnectionsGiveWayToANewOneAtTheLimit) {
  Start({.connections = 3, .yield_after = 100ms});
  LoopbackClient silent(port());
  LoopbackClient partial_head(port());
  ASSERT_TRUE(partial_head.Send("GET /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  LoopbackClient no_body(port());
  ASSERT_TRUE(no_body.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n"));
  // Each newcomer stays, idle, so that every slot stays taken.
  std::vector<std::unique_ptr<LoopbackClient>> newcomers;
  for (LoopbackClient* stalled : {&silent, &partial_head, &no_body}) {
    newcomers.push_back(std::make_unique<LoopbackClient>(port()));
    ASSERT_TRUE(newcomers.back()->Send(Get("/oauth/callback?state=new")));
    auto reply = newcomers.back()->ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "state=new");
    EXPECT_TRUE(stalled->Closed());
  }
}

// A request being served keeps its slot however long its handler takes.
TEST_F(Listener, ARequestInServiceKeepsItsSlot) {
  auto router = TestRouter();
  auto released = std::make_shared<std::promise<void>>();
  HoldUntil(*router, released->get_future().share());
  Start({.connections = 1, .yield_after = 10ms}, router);
  LoopbackClient holding(port());
  ASSERT_TRUE(holding.Send(Get("/hold")));
  LoopbackClient next(port());
  ASSERT_TRUE(next.Send(Get("/oauth/callback?state=next")));
  EXPECT_FALSE(next.Readable(300ms));
  released->set_value();
  auto held = holding.ReadReply();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, "held");
  // Idle once its reply is out, it gives up its slot.
  auto reply = next.ReadReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "state=next");
}

// What the router answers at once never waits for a worker: with every
// worker held by deferred work, other requests are still answered.
TEST_F(Listener, AnswersAtOnceWhileEveryWorkerIsBusy) {
  auto router = TestRouter();
  auto released = std::make_shared<std::promise<void>>();
  HoldUntil(*router, released->get_future().share());
  Start({.workers = 2}, router);
  std::vector<std::unique_ptr<LoopbackClient>> holding;
  for (int n = 0; n < 3; ++n) {
    holding.push_back(std::make_unique<LoopbackClient>(port()));
    ASSERT_TRUE(holding.back()->Send(Get("/hold")));
  }
  for (const char* target : {"/oauth/callback?state=at-once", "/elsewhere", "/a//b"}) {
    auto reply = Fetch(Get(target));
    ASSERT_TRUE(reply) << target;
    EXPECT_NE(reply->status, 0u) << target;
  }
  EXPECT_FALSE(holding.back()->Readable(100ms));  // the third still waits for a worker
  released->set_value();
  for (auto& client : holding) {
    auto reply = client->ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "held");
  }
}

// An idle connection has its time until a request begins; a request, head
// and body, has its time from its first byte, however slowly it trickles in.
TEST_F(Listener, ClosesConnectionsWhoseRequestIsLate) {
  Start({.idle_time = 200ms, .request_time = 300ms});
  LoopbackClient partial(port());
  ASSERT_TRUE(partial.Send("GET /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  LoopbackClient no_body(port());
  ASSERT_TRUE(no_body.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n"));
  LoopbackClient kept_alive(port());
  ASSERT_TRUE(kept_alive.Send(Get("/oauth/callback?state=k")));
  auto reply = kept_alive.ReadReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "state=k");
  LoopbackClient silent(port());
  LoopbackClient trickling(port());
  ASSERT_TRUE(trickling.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));
  bool cut_off = false;
  for (int sent = 0; sent < 1000 && !cut_off; ++sent) {
    std::this_thread::sleep_for(10ms);
    cut_off = !trickling.Send("b");
  }

  EXPECT_TRUE(partial.Closed());
  EXPECT_TRUE(no_body.Closed());
  EXPECT_TRUE(kept_alive.Closed());
  EXPECT_TRUE(silent.Closed());
  EXPECT_TRUE(cut_off);
  auto next = Fetch(Get("/oauth/callback?state=n"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "state=n");
}

// The shutdown returns only once the listener has said that it stopped
// accepting, connection or none: the listener's stopped line is out before
// the shutdown returns, which on a time-out is right before the process ends.
TEST(ListenerShutdown, WaitsUntilTheListenerHasStoppedAccepting) {
  for (bool with_connection : {false, true}) {
    auto listener = std::make_shared<CallbackListener>(TestRouter());
    ASSERT_FALSE(listener->Listen(0));
    std::atomic<bool> stopped{false};
    std::thread serving([&] {
      EXPECT_FALSE(listener->Serve([&] {
        std::this_thread::sleep_for(200ms);
        stopped = true;
      }));
    });
    std::optional<LoopbackClient> idle;
    if (with_connection) {
      idle.emplace(listener->Port());
      ASSERT_TRUE(idle->Send(Get("/oauth/callback?state=i")));
      ASSERT_TRUE(idle->ReadReply());
    }
    EXPECT_FALSE(listener->Shutdown(5s));
    EXPECT_TRUE(stopped);
    serving.join();
    if (idle) {
      EXPECT_TRUE(idle->Closed());
    }
  }
}

TEST_F(Listener, AnExceptionClosesOnlyItsConnection) {
  Start();
  testing::internal::CaptureStderr();
  LoopbackClient client(port());
  ASSERT_TRUE(client.Send(Get("/throws")));
  EXPECT_TRUE(client.Closed());
  auto next = Fetch(Get("/oauth/callback?state=after"));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "state=after");
  EXPECT_NE(err.find("callback connection: unexpected error: boom\n"), std::string::npos) << err;
}

TEST(CallbackListener, ABusyPortFailsWithTheBindStepAndTheSystemsText) {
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

TEST(CallbackListener, AnswersUnknownPathsWithNotFound) {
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

// The accepting loop takes a crowd of waiting connections without blocking,
// and the protocol's small points hold for a client that reads only the
// status line.
TEST(CallbackListener, ServesACrowdOfConnectionsAndTheSmallPointsOfTheProtocol) {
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
TEST(CallbackListener, ShutdownEndsAnIdleKeepAliveConnection) {
  auto listener = std::make_shared<CallbackListener>(std::make_shared<Router>());
  ASSERT_FALSE(listener->Listen(0));
  std::thread serving([listener] { EXPECT_FALSE(listener->Serve()); });
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket browser(io);
  browser.connect({boost::asio::ip::make_address_v4("127.0.0.1"), listener->Port()});
  boost::asio::write(browser,
                     boost::asio::buffer(std::string("GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  std::string reply;
  boost::asio::read_until(browser, boost::asio::dynamic_buffer(reply), "404 page not found\n");
  auto failure = listener->Shutdown(5s);
  EXPECT_FALSE(failure) << failure->text;
  serving.join();
}

}  // namespace
}  // namespace oauth::listener
