#include "oauth/callback_handler.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include <algorithm>
#include <cstdio>

#include "console/output.h"
#include "oauth/code_exchange.h"
#include "oauth/form_encoding.h"
#include "oauth/media_type.h"

namespace oauth {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kSuccessPage = R"(<div style="height:100px;width:100%;background:#2ecc71;color:#fff;font-size:22px;display:flex;align-items:center;justify-content:center;">Success!</div>
<p style="margin-top:20px;font-size:18px;text-align:center;">You are authenticated, you can now return to the program. This will auto-close</p>
<script>window.onload = function () { setTimeout(function () { window.close(); }, 4000); };</script>
)";

bool HasFormBody(const HttpRequest& request) {
  auto method = request.method();
  if (method != http::verb::post && method != http::verb::put && method != http::verb::patch) return false;
  return MediaType(request[http::field::content_type]) == "application/x-www-form-urlencoded";
}

// The length of the valid UTF-8 sequence at the start of the text, or 0 when
// it does not start with one (an overlong form, a surrogate, a stray byte).
size_t Utf8SequenceLength(std::string_view text) {
  auto at = [&text](size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  auto continuation = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
  unsigned char first = at(0);
  if (first < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!continuation(at(i))) return 0;
  }
  return length;
}

}  // namespace

std::string RequestParameter(const HttpRequest& request, const std::string& name) {
  if (HasFormBody(request)) {
    if (auto value = FirstFormValue(request.body(), name)) return *value;
  }
  auto target = SplitTarget(std::string_view(request.target().data(), request.target().size()));
  if (target && target.value().query) {
    if (auto value = FirstFormValue(*target.value().query, name)) return *value;
  }
  return "";
}

std::string EscapeControlBytes(std::string_view text, Lines lines) {
  std::string escaped;
  while (!text.empty()) {
    auto first = static_cast<unsigned char>(text[0]);
    size_t length = Utf8SequenceLength(text);
    bool control = first < 0x20 || first == 0x7F ||
                   (length == 0 && first >= 0x80 && first <= 0x9F) ||  // a stray C1 byte
                   (length == 2 && first == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F);  // U+0080..U+009F
    if (lines == Lines::kMany && (first == '\n' || first == '\t')) control = false;
    length = std::max<size_t>(length, 1);
    if (control) {
      for (char c : text.substr(0, length)) {
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
        escaped += code;
      }
    } else {
      escaped += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return escaped;
}

RoutedReply HandleCallback(const CallbackContext& context, const HttpRequest& request) {
  std::string state = RequestParameter(request, "state");
  if (state != context.state) {
    console::WriteStdout("invalid oauth state, expected '" + context.state + "', got '" +
                         EscapeControlBytes(state) + "'\n");
    return {RedirectReply(request, "/", 307), nullptr};
  }
  auto token = ExchangeCode(*context.settings, *context.client, RequestParameter(request, "code"));
  if (!token) {
    // The text comes from the token endpoint's reply: its lines stay, its
    // control sequences do not reach the terminal.
    console::WriteStdout("oauthoauthConfig.Exchange() failed with '" +
                         EscapeControlBytes(token.error().text, Lines::kMany) + "'\n");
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
