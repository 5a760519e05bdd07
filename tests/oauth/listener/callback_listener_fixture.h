#pragma once

// What the callback listener's test files share: the router they serve,
// requests as the bytes a client sends, and a listener served for the
// length of a test.

#include <gtest/gtest.h>

#include <boost/beast/http/status.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "oauth/listener/callback_listener.h"

namespace oauth::listener {

inline std::string Get(const std::string& target, const std::string& fields = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

inline std::string Post(const std::string& fields, const std::string& body) {
  return "POST /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n" + body;
}

// "/oauth/callback" answers "state=" and the state it was given; "/throws" throws.
inline std::shared_ptr<Router> TestRouter() {
  namespace http = boost::beast::http;
  auto router = std::make_shared<Router>();
  router->Handle("/oauth/callback", [](const HttpRequest& request) {
    HttpResponse reply{http::status::ok, request.version()};
    reply.body() = "state=" + RequestParameter(request, "state");
    return RoutedReply{reply, nullptr};
  });
  router->Handle("/throws", [](const HttpRequest&) -> RoutedReply { throw std::runtime_error("boom"); });
  return router;
}

// "/hold": deferred work that waits for the gate, then answers "held".
inline void HoldUntil(Router& router, std::shared_future<void> gate) {
  namespace http = boost::beast::http;
  router.Handle("/hold", [gate](const HttpRequest& request) -> Routed {
    return DeferredReply{[gate, version = request.version()] {
      gate.wait();
      HttpResponse reply{http::status::ok, version};
      reply.body() = "held";
      return RoutedReply{reply, nullptr};
    }};
  });
}

// A listener with no paths of its own on a port of the system's choosing,
// served on a thread of its own until the test ends.
class ServedListener {
 public:
  ServedListener() : listener_(std::make_shared<CallbackListener>(std::make_shared<Router>())) {
    auto failure = listener_->Listen(0);
    EXPECT_FALSE(failure) << failure->text;
    serving_ = std::thread([listener = listener_] { EXPECT_FALSE(listener->Serve()); });
  }
  ~ServedListener() {
    auto failure = listener_->Shutdown(std::chrono::seconds(5));
    EXPECT_FALSE(failure) << failure->text;
    serving_.join();
  }
  ServedListener(const ServedListener&) = delete;
  ServedListener& operator=(const ServedListener&) = delete;

  unsigned short Port() const { return listener_->Port(); }

 private:
  std::shared_ptr<CallbackListener> listener_;
  std::thread serving_;
};

}  // namespace oauth::listener
