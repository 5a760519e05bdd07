#include "oauth/exchange_client.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include <cctype>

namespace oauth {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Failures name the step that failed, in lower case to read as one sentence.
std::string Reason(std::string_view step, const boost::system::error_code& ec) {
  return std::string(step) + ": " + console::ContinuingSentence(ec.message());
}

struct Target {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string host_header;
  std::string path_and_query;
};

// Sends the request on an open stream and reads the reply: the header in
// full, the body up to kMaxReplyBody bytes.
template <class Stream>
console::Result<HttpReply> Exchange(Stream& stream, const http::request<http::string_body>& request,
                                    const std::string& post_prefix) {
  beast::error_code ec;
  http::write(stream, request, ec);
  if (ec) return console::Error{post_prefix + Reason("write request", ec)};

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);  // the cut below keeps what we need
  http::read_header(stream, buffer, parser, ec);
  if (ec) return console::Error{post_prefix + Reason("read reply", ec)};

  HttpReply reply;
  const auto& header = parser.get();
  reply.status = header.result_int();
  reply.status_text = std::to_string(reply.status) + " " + std::string(header.reason());
  if (auto it = header.find(http::field::content_type); it != header.end()) {
    reply.content_type = std::string(it->value());
  }
  while (!parser.is_done() && parser.get().body().size() < kMaxReplyBody) {
    http::read_some(stream, buffer, parser, ec);
    if (ec) {
      reply.body_error = Reason("read body", ec);
      break;
    }
  }
  reply.body = std::move(parser.get().body());
  if (reply.body.size() > kMaxReplyBody) reply.body.resize(kMaxReplyBody);
  return reply;
}

console::Error AddressError(const std::string& url, const boost::system::error_code& ec) {
  return {"parse \"" + url + "\": " + ec.message()};
}

}  // namespace

console::MaybeError CheckRequestAddress(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return AddressError(url, parsed.error());
  return std::nullopt;
}

struct ExchangeClient::Tls {
  asio::ssl::context context{asio::ssl::context::tls_client};
};

ExchangeClient::ExchangeClient() = default;

void ExchangeClient::PrepareTls() const {
  std::call_once(tls_once_, [this] {
    auto tls = std::make_unique<Tls>();
    boost::system::error_code ignored;  // without trusted roots every https request fails to verify
    tls->context.set_default_verify_paths(ignored);
    tls->context.set_verify_mode(asio::ssl::verify_peer);
    tls_ = std::move(tls);
  });
}

ExchangeClient::~ExchangeClient() = default;

console::Result<HttpReply> ExchangeClient::Post(const std::string& url, const HttpHeaders& headers,
                                                const std::string& body) const {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return AddressError(url, parsed.error());
  const std::string prefix = "Post \"" + url + "\": ";

  Target target;
  std::string scheme(parsed->scheme());
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") {
    return console::Error{prefix + "unsupported protocol scheme \"" + std::string(parsed->scheme()) + "\""};
  }
  target.tls = scheme == "https";
  target.host = parsed->host_address();  // IPv6 without brackets
  if (target.host.empty()) return console::Error{prefix + "no host in request URL"};
  target.port = parsed->has_port() ? std::string(parsed->port()) : (target.tls ? "443" : "80");
  target.host_header = std::string(parsed->encoded_host_and_port());
  target.path_and_query = std::string(parsed->encoded_path());
  if (target.path_and_query.empty()) target.path_and_query = "/";
  if (parsed->has_query()) target.path_and_query += "?" + std::string(parsed->encoded_query());

  http::request<http::string_body> request{http::verb::post, target.path_and_query, 11};
  request.set(http::field::host, target.host_header);
  request.set(http::field::user_agent, "bq-authkey");
  request.set(http::field::connection, "close");
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();

  asio::io_context io;
  tcp::resolver resolver(io);
  beast::error_code ec;
  auto endpoints = resolver.resolve(target.host, target.port, ec);
  if (ec) return console::Error{prefix + Reason("lookup " + target.host, ec)};

  tcp::socket socket(io);
  asio::connect(socket, endpoints, ec);
  if (ec) return console::Error{prefix + Reason("connect " + target.host + ":" + target.port, ec)};

  if (!target.tls) return Exchange(socket, request, prefix);

  PrepareTls();
  asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_->context);
  boost::system::error_code address_error;
  asio::ip::make_address(target.host, address_error);
  bool is_address = !address_error;
  // OpenSSL checks the name or address against the certificate itself, so a
  // mismatch is reported with its own reason. The server name goes out for
  // host names only, as TLS wants.
  X509_VERIFY_PARAM* verify_param = SSL_get0_param(stream.native_handle());
  bool expected_peer_set =
      is_address ? X509_VERIFY_PARAM_set1_ip_asc(verify_param, target.host.c_str()) == 1
                 : X509_VERIFY_PARAM_set1_host(verify_param, target.host.c_str(), 0) == 1 &&
                       SSL_set_tlsext_host_name(stream.native_handle(), target.host.c_str()) == 1;
  if (!expected_peer_set) return console::Error{prefix + "tls: cannot check the server name " + target.host};
  stream.handshake(asio::ssl::stream_base::client, ec);
  if (ec) {
    long verify = SSL_get_verify_result(stream.native_handle());
    std::string reason = Reason("tls handshake", ec);
    if (verify != X509_V_OK) reason += ": " + std::string(X509_verify_cert_error_string(verify));
    return console::Error{prefix + reason};
  }
  // No TLS close_notify afterwards: the reply is complete, and waiting for a
  // peer's answer to it could hang.
  return Exchange(stream, request, prefix);
}

}  // namespace oauth
