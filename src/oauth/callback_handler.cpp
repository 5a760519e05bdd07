#include "oauth/callback_handler.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "console/escape.h"
#include "console/line_queue.h"
#include "oauth/exchange/code_exchange.h"

namespace oauth {
namespace {

namespace http = boost::beast::http;
using listener::HttpRequest;
using listener::HttpResponse;
using listener::RoutedReply;
using listener::RedirectReply;
using listener::RequestParameter;

constexpr std::string_view kSuccessPage = R"(<div style="height:100px;width:100%;background:#2ecc71;color:#fff;font-size:22px;display:flex;align-items:center;justify-content:center;">Success!</div>
<p style="margin-top:20px;font-size:18px;text-align:center;">You are authenticated, you can now return to the program. This will auto-close</p>
<script>window.onload = function () { setTimeout(function () { window.close(); }, 4000); };</script>
)";

// An honest token endpoint's error fits many times over; a reply of a
// megabyte does not fill the terminal.
constexpr std::size_t kLongestExchangeFailure = 1024;

// The received value cut short: anyone can send a megabyte of it. Dropped
// when standard output is behind: the line never holds the listener.
RoutedReply RefuseState(const CallbackContext& context, const HttpRequest& request, std::string_view state) {
  console::StdoutLines().Offer("invalid oauth state, expected '" + context.state + "', got '" +
                               console::EscapeForLine(state) + "'\n");
  return {RedirectReply(request, "/", 307), nullptr};
}

}  // namespace

listener::Routed RouteCallback(const CallbackContext& context, const HttpRequest& request) {
  std::string state = RequestParameter(request, "state");
  if (state != context.state) return RefuseState(context, request, state);
  return listener::DeferredReply{[context, request] {
    RoutedReply reply = HandleCallback(context, request);
    if (!reply.after_sent) return reply;
    // What follows the page hands over the run's outcome: it wins over the
    // time limit from now on.
    reply.after_sent = [after_sent = std::move(reply.after_sent),
                        hold = FlowSignals::HoldOutcome(context.signals)] { after_sent(); };
    return reply;
  }};
}

RoutedReply HandleCallback(const CallbackContext& context, const HttpRequest& request) {
  std::string state = RequestParameter(request, "state");
  if (state != context.state) return RefuseState(context, request, state);
  auto token = exchange::ExchangeCode(*context.settings, *context.client, RequestParameter(request, "code"));
  if (!token) {
    // The text comes from the token endpoint's reply: its lines stay, its
    // control sequences do not reach the terminal, and it is cut short.
    console::StdoutLines().Offer(
        "oauthoauthConfig.Exchange() failed with '" +
        console::EscapeForLine(token.error().text, kLongestExchangeFailure, console::Lines::kMany) + "'\n");
    return {RedirectReply(request, "/", 307), nullptr};
  }
  HttpResponse page{http::status::ok, request.version()};
  page.set(http::field::content_type, "text/html; charset=utf-8");
  page.body() = kSuccessPage;
  return {std::move(page), [signals = context.signals, token = std::move(token).value()] {
            signals->SendToken(token);
          }};
}

}  // namespace oauth
