#include "oauth/listener/request_parser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <algorithm>
#include <limits>

namespace oauth::listener {
namespace {

namespace http = boost::beast::http;

// Far more than any media type needs.
constexpr std::size_t kLongestContentType = 1024;
// What a body's announced length reserves before its bytes come: a client
// that announces a megabyte and sends nothing makes the listener hold little.
constexpr std::uint64_t kLongestReservation = std::uint64_t{64} << 10;

}  // namespace

RequestParser::RequestParser(std::size_t head_bytes, std::size_t body_bytes) {
  header_limit(static_cast<std::uint32_t>(
      std::min<std::size_t>(head_bytes, std::numeric_limits<std::uint32_t>::max())));
  body_limit(body_bytes);
}

HttpRequest RequestParser::Release() {
  request_.keep_alive(keep_alive());
  return std::move(request_);
}

void RequestParser::on_request_impl(http::verb method, string_view method_string, string_view target,
                                    int version, error_code&) {
  if (method == http::verb::unknown) {
    request_.method_string(method_string);
  } else {
    request_.method(method);
  }
  request_.target(target);
  request_.version(static_cast<unsigned>(version));
}

void RequestParser::on_response_impl(int, string_view, int, error_code&) {}  // never called for requests

void RequestParser::on_field_impl(http::field name, string_view name_string, string_view value,
                                  error_code& ec) {
  // Trailer fields come after the head and are not kept either.
  if (is_header_done()) return;
  if (name == http::field::host) ++host_fields_;
  if (name == http::field::transfer_encoding) {
    // The one coding read here is chunked, once and last. A body in any
    // other coding has no length that can be trusted: it would be taken for
    // the next request.
    http::opt_token_list codings(value);
    if (!http::validate_list(codings)) {
      ec = http::error::bad_transfer_encoding;
      return;
    }
    for (auto coding : codings) {
      if (chunked_coding_ || !boost::beast::iequals(coding, "chunked")) {
        ec = http::error::bad_transfer_encoding;
        return;
      }
      chunked_coding_ = true;
    }
    transfer_encoding_ = true;
    return;
  }
  if (name != http::field::content_type || request_.count(http::field::content_type) > 0) return;
  if (value.size() > kLongestContentType) {
    ec = http::error::header_limit;
    return;
  }
  request_.insert(name, name_string, value);
}

// A Transfer-Encoding field that names no coding at all. An HTTP/1.1
// request without a Host field, or any with more than one (RFC 9112,
// section 3.2).
void RequestParser::on_header_impl(error_code& ec) {
  if (transfer_encoding_ && !chunked_coding_) {
    ec = http::error::bad_transfer_encoding;
  } else if (host_fields_ > 1 || (request_.version() >= 11 && host_fields_ == 0)) {
    ec = http::error::bad_field;
  }
}

// The parser has already refused a length over the body limit.
void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length, error_code&) {
  if (content_length) {
    request_.body().reserve(static_cast<std::size_t>(std::min(*content_length, kLongestReservation)));
  }
}

std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
  request_.body().append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  request_.body().append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace oauth::listener
