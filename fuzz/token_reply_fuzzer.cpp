// Token endpoint replies: the first byte picks the media type and the status,
// the rest is the body. Also the form decoder on its own, and its scanner
// against it, and members that no reader of the token reads (numbers too
// large for a double among them) added to a JSON reply that gave a token.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "oauth/exchange/token_reply.h"
#include "oauth/form_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* kTypes[] = {"application/json", "text/plain",
                                 "application/x-www-form-urlencoded; charset=utf-8", nullptr};
  oauth::exchange::HttpReply reply;
  reply.status = (data[0] & 0x10) ? 400 : 200;
  reply.status_text = std::to_string(reply.status) + " X";
  if (const char* type = kTypes[data[0] & 3]) reply.content_type = type;
  reply.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto now = std::chrono::system_clock::now();
  auto token = oauth::exchange::ReadTokenReply(reply, now);
  if (token && token.value().AccessToken.empty()) __builtin_trap();
  // A token that is returned is printable ASCII only.
  auto printable = [](const std::string& text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    }
    return true;
  };
  if (token && !(printable(token.value().AccessToken) && printable(token.value().RefreshToken)))
    __builtin_trap();
  // Such members change nothing. A reply that gave a token is an object, so
  // its last byte but blanks closes it.
  size_t last = reply.body.find_last_not_of(" \t\r\n");
  bool json = (data[0] & 3) == 0 || (data[0] & 3) == 3;
  if (token && json && last != std::string::npos && reply.body[last] == '}') {
    oauth::exchange::HttpReply more = reply;
    more.body.insert(last, ",\"unread\":1e400,\"unread\":[-" + std::string(400, '9') + "]");
    auto again = oauth::exchange::ReadTokenReply(more, now);
    const auto& a = token.value();
    if (!again || again.value().AccessToken != a.AccessToken || again.value().TokenType != a.TokenType ||
        again.value().RefreshToken != a.RefreshToken || again.value().Expiry != a.Expiry ||
        again.value().Scope != a.Scope) {
      __builtin_trap();
    }
  }
  // The scanner finds what the whole decoder finds, first value first.
  auto form = oauth::DecodeForm(reply.body);
  for (const char* name : {"access_token", "token_type", "refresh_token", "expires_in"}) {
    auto it = form.find(name);
    auto first = oauth::FirstFormValue(reply.body, name);
    if (it == form.end() ? first.has_value() : first != it->second.front()) __builtin_trap();
  }
  (void)oauth::EncodeForm(form);
  return 0;
}
