/*
 * Runs a small blocking HTTP or HTTPS server with one thread that accepts and one per connection,
 * and offers a matching one-shot client. A connection thread reads one request, records it, asks
 * the handler for a canned reply and writes that. The mutex guards the recorded requests and the
 * connection list, and the handler is called without it. Shutdown follows a fixed order: set the
 * flag, wake the waiting threads, join the accept thread, then join the connections.
 */
#include "support/http_server.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <list>

namespace testing_support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

}  // namespace

// The threads work on this object, so it must outlive them; the server's destructor joins them
// before it is freed.
struct HttpServer::Impl {
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  std::thread accept_thread;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  // The sockets stay open until the server goes, so the descriptors that
  // the destructor shuts down are never reused meanwhile.
  std::list<std::pair<std::shared_ptr<tcp::socket>, std::thread>> connections;
  std::atomic<bool> stopping{false};
  std::condition_variable stopped;

  template <class Stream>
  void Serve(Stream& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    beast::error_code ec;
    http::read(stream, buffer, request, ec);
    // A malformed request, or a peer that leaves early, ends the connection with nothing recorded.
    if (ec) return;
    RecordedRequest recorded;
    recorded.method = std::string(request.method_string());
    recorded.target = std::string(request.target());
    for (const auto& field : request) {
      std::string name(field.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A header sent twice keeps its last value.
      recorded.headers[name] = std::string(field.value());
    }
    recorded.body = request.body();
    {
      std::lock_guard lock(mutex);
      // Recorded before the handler runs, so a client that has its reply can count on finding the
      // request in the list.
      requests.push_back(recorded);
    }
    CannedReply canned = handler(recorded);
    if (canned.hold_open) {
      std::unique_lock lock(mutex);
      // Waiting releases the mutex, so other connections go on; the flag is checked again after
      // each wakeup.
      stopped.wait(lock, [&] { return stopping.load(); });
      return;
    }
    if (canned.raw) {
      asio::write(stream, asio::buffer(*canned.raw), ec);
      return;
    }
    http::response<http::string_body> reply{static_cast<http::status>(canned.status), 11};
    // set replaces a field of the same name, so the last of two equal names wins, and the
    // Connection field below overrides a canned one.
    for (const auto& [name, value] : canned.headers) reply.set(name, value);
    reply.set(http::field::connection, "close");
    reply.body() = canned.body;
    // Fills in Content-Length from the body, so the body must be set first.
    reply.prepare_payload();
    http::write(stream, reply, ec);
  }

  void Connection(tcp::socket& socket) {
    if (tls) {
      // The stream only borrows the socket, which the connection list keeps alive.
      asio::ssl::stream<tcp::socket&> stream(socket, *tls);
      beast::error_code ec;
      stream.handshake(asio::ssl::stream_base::server, ec);
      if (!ec) Serve(stream);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    } else {
      Serve(socket);
      beast::error_code ec;
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  // Ends when accept fails, which is how the destructor's shutdown of the listening socket stops
  // it.
  void AcceptLoop() {
    while (!stopping) {
      beast::error_code ec;
      auto socket = std::make_shared<tcp::socket>(io);
      acceptor.accept(*socket, ec);
      if (ec) return;
      std::lock_guard lock(mutex);
      // The thread shares ownership of its socket. The lock is held from before it starts until
      // its entry is in the list.
      connections.emplace_back(socket, std::thread([this, socket] { Connection(*socket); }));
    }
  }
};

HttpServer::HttpServer(Handler handler, std::optional<TlsFiles> tls) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  if (tls) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(tls->certificate_chain);
    impl_->tls->use_private_key_file(tls->private_key, asio::ssl::context::pem);
  }
  // Port 0 lets the system choose a free port, which is known only after bind and is read back
  // below.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  // Started last, since the threads use the handler and the TLS context without a lock.
  impl_->accept_thread = std::thread([this] { impl_->AcceptLoop(); });
}

HttpServer::~HttpServer() {
  {
    // Setting the flag under the mutex keeps a held-open request from missing the wakeup between
    // its check and its wait.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);  // wakes the blocked accept
  // Once this thread has ended no connection can be added, so the list taken next is complete.
  impl_->accept_thread.join();
  // The sockets stay open until the server goes, so the descriptors that
  // the destructor shuts down are never reused meanwhile.
  std::list<std::pair<std::shared_ptr<tcp::socket>, std::thread>> connections;
  {
    std::lock_guard lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  // Joined without the mutex, which a connection thread may still need to record its request. The
  // shutdown ends reads and writes that are still blocked.
  for (auto& [socket, thread] : connections) {
    ::shutdown(socket->native_handle(), SHUT_RDWR);
    thread.join();
  }
}

std::string HttpServer::Url(const std::string& path) const {
  return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<RecordedRequest> HttpServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace testing_support

namespace testing_support {

// Uses blocking calls throughout, so a request that the server holds open returns, with nullopt,
// only when the connection ends.
std::optional<RawReply> SendRequest(std::uint16_t port, const std::string& method,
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
  request.prepare_payload();
  http::write(socket, request, ec);
  if (ec) return std::nullopt;
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A reply to HEAD may name a Content-Length but carries no body; without this the read would
  // wait for one.
  parser.skip(method == "HEAD");
  http::read(socket, buffer, parser, ec);
  if (ec) return std::nullopt;
  RawReply reply;
  reply.status = parser.get().result_int();
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = std::string(field.value());
  }
  reply.body = parser.get().body();
  return reply;
}

}  // namespace testing_support
