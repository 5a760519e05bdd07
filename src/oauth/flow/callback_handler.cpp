#include "oauth/flow/callback_handler.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "console/escape.h"
#include "console/line_queue.h"
#include "oauth/exchange/code_exchange.h"

namespace oauth::flow {
namespace {

namespace http = boost::beast::http;
using listener::HttpRequest;
using listener::HttpResponse;
using listener::RedirectReply;
using listener::RequestParameter;
using listener::RoutedReply;

constexpr std::string_view kSuccessPage =
    R"(<div style="height:100px;width:100%;background:#2ecc71;color:#fff;font-size:22px;display:flex;align-items:center;justify-content:center;">Success!</div>
<p style="margin-top:20px;font-size:18px;text-align:center;">You are authenticated, you can now return to the program. This will auto-close</p>
<script>window.onload = function () { setTimeout(function () { window.close(); }, 4000); };</script>
)";

// The pages for a run that ends without a key stay open: the person reads
// them, then the terminal.
constexpr std::string_view kRefusedPage =
    R"(<div style="height:100px;width:100%;background:#e74c3c;color:#fff;font-size:22px;display:flex;align-items:center;justify-content:center;">Authorization not given</div>
<p style="margin-top:20px;font-size:18px;text-align:center;">The authorization was not given, so no key was made. The terminal where the program runs says why; you can close this window.</p>
)";

constexpr std::string_view kNoKeyPage =
    R"(<div style="height:100px;width:100%;background:#e74c3c;color:#fff;font-size:22px;display:flex;align-items:center;justify-content:center;">No key was made</div>
<p style="margin-top:20px;font-size:18px;text-align:center;">The token endpoint sent no refresh token, and the key is made from one, so no key was made. The terminal where the program runs says what to do; you can close this window.</p>
)";

HttpResponse Page(const HttpRequest& request, std::string_view body) {
  HttpResponse page{http::status::ok, request.version()};
  page.set(http::field::content_type, "text/html; charset=utf-8");
  page.body() = body;
  return page;
}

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
  // An error in place of a code: the person refused, or the server would
  // not ask. Nothing to exchange; the run ends with the reason.
  if (std::string error = RequestParameter(request, "error"); !error.empty()) {
    return {Page(request, kRefusedPage),
            [signals = context.signals,
             refused = Refused{std::move(error), RequestParameter(request, "error_description")}] {
              signals->SendRefused(refused);
            }};
  }
  auto token = exchange::ExchangeCode(*context.settings, *context.client, RequestParameter(request, "code"),
                                      context.code_verifier);
  if (!token) {
    // The text comes from the token endpoint's reply: its lines stay, its
    // control sequences do not reach the terminal, and it is cut short.
    console::StdoutLines().Offer(
        "oauthoauthConfig.Exchange() failed with '" +
        console::EscapeForLine(token.error().text, kLongestExchangeFailure, console::Lines::kMany) + "'\n");
    return {RedirectReply(request, "/", 307), nullptr};
  }
  // The key is made from the refresh token: "Success!" only when there is one.
  // The flow still gets the token; the program then ends with the reason.
  std::string_view body = token.value().RefreshToken.empty() ? kNoKeyPage : kSuccessPage;
  return {Page(request, body),
          [signals = context.signals, token = std::move(token).value()] { signals->SendToken(token); }};
}

}  // namespace oauth::flow
