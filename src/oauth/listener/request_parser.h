#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/beast/http/basic_parser.hpp>

#include "oauth/listener/router.h"

namespace oauth::listener {

// Beast's request parser, keeping of the header fields only the first
// Content-Type, the one field that the router and the callback handler read.
// A request whose Transfer-Encoding is anything but "chunked" alone fails
// with bad_transfer_encoding (Beast would read it as having no body); an
// HTTP/1.1 request without a Host field, or one with two, with bad_field.
// A browser sends every cookie it holds for 127.0.0.1 in one field, which
// may be longer than a stored field can be (64 KiB), and a head of many
// small fields would cost some twenty times its size once stored.
class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  RequestParser(std::size_t head_bytes, std::size_t body_bytes);

  // The request, once is_done(); its Connection field says what the parser
  // found for keep-alive.
  HttpRequest Release();
  // What the body read so far holds in memory.
  std::size_t BodyCapacity() const { return request_.body().capacity(); }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view method_string, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int code, string_view reason, int version, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view name_string, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  HttpRequest request_;
  bool transfer_encoding_ = false;
  bool chunked_coding_ = false;
  int host_fields_ = 0;
};

}  // namespace oauth::listener
