/*
 * Sends one HTTP/1.1 request with blocking calls and copies the parsed reply into plain strings.
 * Failures to connect, write or read come back as nullopt, while an HTTP error status is still a
 * reply.
 */
#include "support/send_request.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cctype>

namespace testing_support {

std::optional<ReceivedReply> SendRequest(std::uint16_t port, const std::string& method,
                                         const std::string& target, const std::string& body,
                                         const std::string& content_type) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return std::nullopt;
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::connection, "close");
  if (!content_type.empty()) request.set(http::field::content_type, content_type);
  request.body() = body;
  // Sets Content-Length from the body, so it must come after the body is assigned.
  request.prepare_payload();
  http::write(socket, request, ec);
  if (ec) return std::nullopt;
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A reply to HEAD may announce a length but carries no body; without this the read would wait
  // for one.
  parser.skip(method == "HEAD");
  http::read(socket, buffer, parser, ec);
  if (ec) return std::nullopt;
  ReceivedReply reply;
  reply.status = parser.get().result_int();
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // When a header is repeated, the last value replaces the earlier ones.
    reply.headers[name] = std::string(field.value());
  }
  reply.body = parser.get().body();
  return reply;
}

}  // namespace testing_support
