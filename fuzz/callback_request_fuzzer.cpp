// Raw bytes of an HTTP request through the callback listener's parser and
// router, with the callback handler registered.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "oauth/flow/callback_handler.h"
#include "oauth/listener/request_parser.h"
#include "oauth/listener/router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<oauth::listener::Router> router = [] {
    // The handler's lines go to standard output; keep the fuzzer's quiet.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    auto settings = std::make_shared<oauth::OAuthSettings>();
    settings->TokenURL = "not an address";  // a matching state never reaches the network
    oauth::flow::CallbackContext context{"fuzzSTAT", settings,
                                         std::make_shared<oauth::exchange::ExchangeClient>(),
                                         std::make_shared<oauth::flow::FlowSignals>()};
    auto r = std::make_shared<oauth::listener::Router>();
    r->Handle("/oauth/callback", [context](const oauth::listener::HttpRequest& request) {
      return oauth::flow::RouteCallback(context, request);
    });
    return r;
  }();
  oauth::listener::RequestParser parser(size_t{1} << 20, size_t{1} << 20);
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_done()) return 0;
  auto routed = router->Serve(parser.Release());
  // What a worker would run, run here.
  auto* ready = std::get_if<oauth::listener::RoutedReply>(&routed);
  auto reply = ready ? std::move(*ready) : std::get<oauth::listener::DeferredReply>(routed)();
  reply.response.prepare_payload();
  return 0;
}
