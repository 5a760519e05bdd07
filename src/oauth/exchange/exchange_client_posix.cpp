#include "oauth/exchange/exchange_client.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdlib>
#include <exception>
#include <optional>

#include "oauth/exchange/trusted_roots.h"

namespace oauth::exchange {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;

// Reads a reply from a socket or a TLS stream.
template <class Stream>
class StreamSource final : public ReplySource {
 public:
  explicit StreamSource(Stream& stream) : stream_(stream) {}
  size_t ReadSome(char* data, size_t size, boost::system::error_code& ec) override {
    return stream_.read_some(asio::buffer(data, size), ec);
  }

 private:
  Stream& stream_;
};

// Sends the request on an open stream and reads the reply.
template <class Stream>
base::Result<HttpReply> Exchange(Stream& stream, const Request& request) {
  beast::error_code ec;
  http::write(stream, request, ec);
  if (ec) return base::Error{StepFailure("write request", ec)};
  StreamSource<Stream> source(stream);
  return ReadReply(source);
}

// Beast refuses what it cannot carry (a field value over 64 KiB, say) by
// throwing; here that is a request that cannot be made. Through a proxy
// without a tunnel, the request names its whole address and carries the
// proxy's credentials.
base::Result<Request> MakeRequest(const PostTarget& target, const HttpHeaders& headers,
                                  const std::string& body, const Proxy* forward_proxy) {
  try {
    std::string request_target = target.path_and_query;
    if (forward_proxy) request_target = "http://" + target.host_header + target.path_and_query;
    Request request{http::verb::post, request_target, 11};
    request.set(http::field::host, target.host_header);
    request.set(http::field::user_agent, "bq-authkey");
    request.set(http::field::connection, "close");
    if (forward_proxy && forward_proxy->authorization) {
      request.set(http::field::proxy_authorization, *forward_proxy->authorization);
    }
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    request.prepare_payload();
    return request;
  } catch (const std::exception& e) {
    return base::Error{std::string("make request: ") + e.what()};
  }
}

// Looks the host up and connects to the first of its addresses that answers.
base::MaybeError Connect(tcp::socket& socket, const std::string& host, const std::string& port) {
  tcp::resolver resolver(socket.get_executor());
  beast::error_code ec;
  auto endpoints = resolver.resolve(host, port, ec);
  if (ec) return base::Error{StepFailure("lookup " + host, ec)};
  asio::connect(socket, endpoints, ec);
  if (ec) return base::Error{StepFailure("connect " + host + ":" + port, ec)};
  return std::nullopt;
}

// The reason for a proxy's demand for credentials (407, or 401 to a tunnel,
// which some proxies send for wrong ones).
std::string CredentialsFailure(const Proxy& proxy, const std::string& status_text) {
  if (!proxy.authorization) {
    return "the proxy asks for credentials (" + status_text + "); give them in " + proxy.variable +
           " as http://user:password@host:port";
  }
  return "the proxy refused the credentials in " + proxy.variable + " (" + status_text + ")";
}

// Opens a tunnel to the target's host and port through the proxy, on a
// socket connected to it: CONNECT, then the reply's head.
base::MaybeError OpenTunnel(tcp::socket& socket, const PostTarget& target, const Proxy& proxy) {
  http::request<http::empty_body> connect{http::verb::connect, target.authority, 11};
  connect.set(http::field::host, target.authority);
  connect.set(http::field::user_agent, "bq-authkey");
  if (proxy.authorization) connect.set(http::field::proxy_authorization, *proxy.authorization);
  beast::error_code ec;
  http::write(socket, connect, ec);
  if (ec) return base::Error{StepFailure("write tunnel request", ec)};
  StreamSource<tcp::socket> source(socket);
  auto reply = ReadTunnelReply(source);
  if (!reply) return reply.error();
  unsigned status = reply.value().status;
  const std::string& status_text = reply.value().status_text;
  if (status == 407 || status == 401) return base::Error{CredentialsFailure(proxy, status_text)};
  if (status / 100 != 2) return base::Error{"tunnel to " + target.authority + " refused: " + status_text};
  return std::nullopt;
}

// The variables read at start-up, for the clients made afterwards.
ProxyVariables& StartupProxyVariables() {
  static ProxyVariables* variables = new ProxyVariables;  // clients may be made until exit
  return *variables;
}

}  // namespace

void InitProxyEnvironment() {
  for (const char* name : kProxyVariableNames) {
    if (const char* value = std::getenv(name)) StartupProxyVariables()[name] = value;
  }
}

struct ExchangeClient::Tls {
  std::optional<asio::ssl::context> context;  // none when OpenSSL could not make one
  std::string failure;
};

ExchangeClient::ExchangeClient() : ExchangeClient(StartupProxyVariables()) {}
ExchangeClient::ExchangeClient(ProxyVariables proxy_variables)
    : proxy_variables_(std::move(proxy_variables)) {}
ExchangeClient::~ExchangeClient() = default;

bool ExchangeClient::TlsReady() const noexcept {
  try {
    std::call_once(tls_once_, [this] {
      auto tls = std::make_unique<Tls>();
      try {
        tls->context.emplace(asio::ssl::context::tls_client);
        // Without trusted roots every https request fails to verify, which
        // is the error the person then sees.
        boost::system::error_code ignored;
        TrustedRoots roots = SystemTrustedRoots();
        if (!roots.file.empty()) tls->context->load_verify_file(roots.file, ignored);
        if (!roots.folder.empty()) tls->context->add_verify_path(roots.folder, ignored);
        tls->context->set_verify_mode(asio::ssl::verify_peer, ignored);
      } catch (const std::exception& e) {
        tls->context.reset();
        tls->failure = e.what();
      }
      tls_ = std::move(tls);
    });
    return true;
  } catch (...) {
    return false;  // out of memory; the next request tries again
  }
}

void ExchangeClient::PrepareTls() const noexcept { TlsReady(); }

base::Result<HttpReply> ExchangeClient::Send(const PostTarget& target, const HttpHeaders& headers,
                                             const std::string& body) const {
  auto chosen = ChooseProxy(proxy_variables_, target);
  if (!chosen) return chosen.error();
  const Proxy* proxy = chosen.value() ? &*chosen.value() : nullptr;
  // Every failure on the way through a proxy names it.
  auto failure = [proxy](const std::string& reason) {
    if (!proxy) return base::Error{reason};
    return base::Error{"via proxy " + proxy->authority + " (" + proxy->variable + "): " + reason};
  };
  auto request = MakeRequest(target, headers, body, target.tls ? nullptr : proxy);
  if (!request) return request.error();

  asio::io_context io;
  tcp::socket socket(io);
  auto unreachable =
      proxy ? Connect(socket, proxy->host, proxy->port) : Connect(socket, target.host, target.port);
  if (unreachable) return failure(unreachable->text);

  if (!target.tls) {
    auto reply = Exchange(socket, request.value());
    if (!reply) return failure(reply.error().text);
    // The proxy's demand, not the token endpoint's answer.
    if (proxy && reply.value().status == 407) {
      return failure(CredentialsFailure(*proxy, reply.value().status_text));
    }
    return reply;
  }
  if (proxy) {
    if (auto refused = OpenTunnel(socket, target, *proxy)) return failure(refused->text);
  }

  if (!TlsReady()) return base::Error{"tls: out of memory"};
  if (!tls_->context) return base::Error{"tls: " + tls_->failure};
  asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls_->context);
  boost::system::error_code address_error;
  asio::ip::make_address(target.host, address_error);
  bool is_address = !address_error;
  // OpenSSL checks the name or address against the certificate itself, so a
  // mismatch is reported with its own reason. A host name is matched by the
  // certificate's subjectAltName alone, never by its common name, as
  // browsers do. The server name goes out for host names only, as TLS wants.
  // Through a tunnel all of this is between us and the token endpoint.
  X509_VERIFY_PARAM* verify_param = SSL_get0_param(stream.native_handle());
  X509_VERIFY_PARAM_set_hostflags(verify_param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  bool expected_peer_set =
      is_address ? X509_VERIFY_PARAM_set1_ip_asc(verify_param, target.host.c_str()) == 1
                 : X509_VERIFY_PARAM_set1_host(verify_param, target.host.c_str(), 0) == 1 &&
                       SSL_set_tlsext_host_name(stream.native_handle(), target.host.c_str()) == 1;
  if (!expected_peer_set) return base::Error{"tls: cannot check the server name " + target.host};
  beast::error_code ec;
  stream.handshake(asio::ssl::stream_base::client, ec);
  if (ec) {
    long verify = SSL_get_verify_result(stream.native_handle());
    std::string reason = StepFailure("tls handshake", ec);
    if (verify != X509_V_OK) reason += ": " + std::string(X509_verify_cert_error_string(verify));
    return failure(reason);
  }
  // No TLS close_notify afterwards: the reply is complete, and waiting for a
  // peer's answer to it could hang.
  auto reply = Exchange(stream, request.value());
  if (!reply) return failure(reply.error().text);
  return reply;
}

}  // namespace oauth::exchange
