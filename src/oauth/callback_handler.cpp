#include "oauth/callback_handler.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "console/escape.h"
#include "console/output.h"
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

}  // namespace

RoutedReply HandleCallback(const CallbackContext& context, const HttpRequest& request) {
  std::string state = RequestParameter(request, "state");
  if (state != context.state) {
    console::WriteStdout("invalid oauth state, expected '" + context.state + "', got '" +
                         console::EscapeControlBytes(state) + "'\n");
    return {RedirectReply(request, "/", 307), nullptr};
  }
  auto token = exchange::ExchangeCode(*context.settings, *context.client, RequestParameter(request, "code"),
                                      context.code_verifier);
  if (!token) {
    // The text comes from the token endpoint's reply: its lines stay, its
    // control sequences do not reach the terminal.
    console::WriteStdout("oauthoauthConfig.Exchange() failed with '" +
                         console::EscapeControlBytes(token.error().text, console::Lines::kMany) + "'\n");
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
