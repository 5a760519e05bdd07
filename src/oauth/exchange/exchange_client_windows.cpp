#include "oauth/exchange/exchange_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "base/system_message_windows.h"
#include "base/utf16_windows.h"
#include "oauth/exchange/session_access_windows.h"

namespace oauth::exchange {
namespace {

// Owns a WinHTTP session, connection or request handle.
struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// The system's text for a WinHTTP or Windows error code, as a reason:
// WinHTTP's own codes are described in its module.
std::string SystemText(DWORD code) {
  HMODULE winhttp = nullptr;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) winhttp = GetModuleHandleW(L"winhttp.dll");
  return base::WindowsReason(code, winhttp);
}

// The last error of the calling thread, as the reason of a failed step.
base::Error Failure(std::string_view step = {}) {
  DWORD code = GetLastError();  // before anything else can change it
  return {std::string(step) + SystemText(code)};
}

// A reply header as text; none when the reply has no such header.
std::optional<std::wstring> QueryText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

// Reads the body up to the limit; the rest is left unread and dropped with
// the request handle.
void ReadBody(HINTERNET request, HttpReply& reply) {
  while (reply.body.size() < kMaxReplyBody) {
    size_t offset = reply.body.size();
    reply.body.resize(std::min(kMaxReplyBody, offset + 64 * 1024));
    DWORD read = 0;
    if (!WinHttpReadData(request, reply.body.data() + offset, static_cast<DWORD>(reply.body.size() - offset),
                         &read)) {
      reply.body.resize(offset);
      reply.body_error = "read body: " + SystemText(GetLastError());
      return;
    }
    reply.body.resize(offset + read);
    if (read == 0) return;
  }
}

// The status line of the reply received, as the server sent it.
base::MaybeError ReadStatus(HINTERNET request, HttpReply& reply) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return Failure("read reply: ");
  }
  reply.status = status;
  reply.status_text = std::to_string(status);
  if (auto reason = QueryText(request, WINHTTP_QUERY_STATUS_TEXT)) {
    reply.status_text += " " + base::Utf8FromUtf16(*reason);
  }
  return std::nullopt;
}

// Has the next sending of the request offer the signed-in user's
// credentials to the proxy that answered 407, by the first of Negotiate and
// NTLM that it offers; false when it offers neither (Basic, say), which
// only a password answers.
base::Result<bool> OfferUserToProxy(HINTERNET request) {
  DWORD supported = 0;
  DWORD first = 0;
  DWORD target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return false;
  DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                 : (supported & WINHTTP_AUTH_SCHEME_NTLM)    ? WINHTTP_AUTH_SCHEME_NTLM
                                                             : 0;
  if (scheme == 0) return false;
  // Automatic logon at its most permissive for this one request only, so
  // that WinHTTP may use the user's logon session with the proxy, which no
  // intranet list names; no user name or password means that session's.
  DWORD any_host = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
  if (!WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &any_host, sizeof any_host)) {
    return Failure();
  }
  if (!WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr)) {
    return Failure();
  }
  return true;
}

}  // namespace

DWORD SessionAccessType(const std::string& host) {
  return IsLoopbackHost(host) ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
}

struct ExchangeClient::Tls {};

// Windows keeps the proxy settings: the variables are not used.
ExchangeClient::ExchangeClient() = default;
ExchangeClient::ExchangeClient(ProxyVariables proxy_variables)
    : proxy_variables_(std::move(proxy_variables)) {}
ExchangeClient::~ExchangeClient() = default;

void InitProxyEnvironment() {}

// WinHTTP verifies against the system's certificate store, which Windows
// keeps loaded itself.
void ExchangeClient::PrepareTls() const noexcept {}

base::Result<HttpReply> ExchangeClient::Send(const PostTarget& target, const HttpHeaders& headers,
                                             const std::string& body) const {
  unsigned port = 0;
  auto [end, ec] = std::from_chars(target.port.data(), target.port.data() + target.port.size(), port);
  if (ec != std::errc() || end != target.port.data() + target.port.size() || port > 65535) {
    return base::Error{"invalid port \"" + target.port + "\""};
  }
  if (body.size() > MAXDWORD) return base::Error{"request body too large"};

  DWORD access = SessionAccessType(target.host);
  InternetHandle session(
      WinHttpOpen(L"bq-authkey", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Failure();
  // No time limit of our own: 0 is infinite for each step.
  if (!WinHttpSetTimeouts(session.get(), 0, 0, 0, 0)) return Failure();

  InternetHandle connection(WinHttpConnect(session.get(), base::Utf16FromUtf8(target.host).c_str(),
                                           static_cast<INTERNET_PORT>(port), 0));
  if (!connection) return Failure();

  // The path and query go out as parsed, already escaped.
  DWORD request_flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  if (target.tls) request_flags |= WINHTTP_FLAG_SECURE;
  InternetHandle request(WinHttpOpenRequest(connection.get(), L"POST",
                                            base::Utf16FromUtf8(target.path_and_query).c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, request_flags));
  if (!request) return Failure();
  // A redirect is the token endpoint's answer, not a place to post to.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
    return Failure();
  }

  // One connection per request, closed after the reply ("Connection: close").
  DWORD features = WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
    return Failure();
  }
  std::wstring header_lines;
  for (const auto& [name, value] : headers) header_lines += base::Utf16FromUtf8(name + ": " + value + "\r\n");
  HttpReply reply;
  bool user_offered = false;
  for (;;) {
    if (!WinHttpSendRequest(request.get(),
                            header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
                            static_cast<DWORD>(header_lines.size()), const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
      return Failure();
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return Failure();
    if (auto failure = ReadStatus(request.get(), reply)) return *failure;
    // A 407 is a proxy's, which only the system's settings can have chosen.
    // It gets the user's credentials once; a second one fails the request.
    if (reply.status != 407 || access == WINHTTP_ACCESS_TYPE_NO_PROXY) break;
    const std::string via = "via the system's proxy: ";
    if (user_offered) {
      return base::Error{via + "the proxy refused the signed-in user's credentials (" + reply.status_text +
                         ")"};
    }
    auto offered = OfferUserToProxy(request.get());
    if (!offered) return offered.error();
    if (!offered.value()) {
      return base::Error{via + "the proxy asks for credentials other than the signed-in user's (" +
                         reply.status_text + ")"};
    }
    user_offered = true;
  }
  if (auto type = QueryText(request.get(), WINHTTP_QUERY_CONTENT_TYPE)) {
    reply.content_type = base::Utf8FromUtf16(*type);
  }
  ReadBody(request.get(), reply);
  return reply;
}

}  // namespace oauth::exchange
