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

}  // namespace

struct ExchangeClient::Tls {};

ExchangeClient::ExchangeClient() = default;
ExchangeClient::~ExchangeClient() = default;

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

  // Proxy settings of the system and the environment are not used.
  InternetHandle session(WinHttpOpen(L"bq-authkey", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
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
  if (!WinHttpSendRequest(request.get(), header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
                          static_cast<DWORD>(header_lines.size()),
                          const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                          static_cast<DWORD>(body.size()), 0)) {
    return Failure();
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return Failure();

  HttpReply reply;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return Failure("read reply: ");
  }
  reply.status = status;
  reply.status_text = std::to_string(status);
  if (auto reason = QueryText(request.get(), WINHTTP_QUERY_STATUS_TEXT)) {
    reply.status_text += " " + base::Utf8FromUtf16(*reason);
  }
  if (auto type = QueryText(request.get(), WINHTTP_QUERY_CONTENT_TYPE)) {
    reply.content_type = base::Utf8FromUtf16(*type);
  }
  ReadBody(request.get(), reply);
  return reply;
}

}  // namespace oauth::exchange
