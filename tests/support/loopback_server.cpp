/*
 * Accepts connections on one thread that runs the io_context, and serves each on its own thread
 * with blocking calls. Serve passes the socket, or a TLS stream over it, to LoopbackAnswers, which
 * records the request, asks the handler and writes the reply. The recorded requests and the stop
 * flag share one mutex, the list of connections has another. Shutdown depends on order: held
 * requests are let go, accepting ends, then the sockets are shut down and their threads joined.
 */
#include "support/loopback_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <cctype>
#include <list>
#include <thread>

#include "support/loopback_answers.h"
#include "support/loopback_tls.h"

namespace testing_support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

}  // namespace

// The request is recorded before the handler runs, so a client that has its reply finds the
// request in Requests(). The handler is called without the lock and may run on several connection
// threads at once.
CannedReply LoopbackAnswers::Note(const http::request<http::string_body>& request) {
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
    std::lock_guard lock(mutex_);
    requests_.push_back(recorded);
  }
  return handler_(recorded);
}

void LoopbackAnswers::WaitForStop() {
  std::unique_lock lock(mutex_);
  // The predicate returns at once if Stop came first, and sleeps again after a spurious wakeup.
  stopped_.wait(lock, [this] { return stopping_; });
}

void LoopbackAnswers::Stop() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the wakeup between its check
    // and its sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
}

std::vector<RecordedRequest> LoopbackAnswers::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

http::response<http::string_body> LoopbackAnswers::ProperReply(const CannedReply& canned) {
  http::response<http::string_body> reply{static_cast<http::status>(canned.status), 11};
  for (const auto& [name, value] : canned.headers) reply.set(name, value);
  // Set after the handler's headers, so it replaces any Connection they gave.
  reply.set(http::field::connection, "close");
  reply.body() = canned.body;
  // Derives Content-Length from the body, so the body has to be in place first.
  reply.prepare_payload();
  return reply;
}

// Holds whole copies only, so WriteRaw can count them by division: a filler of 3 bytes gives 21846
// copies, 65538 bytes. An empty filler would loop forever; WriteRaw checks for that before
// calling.
std::string LoopbackAnswers::FillerBlock(const std::string& filler) {
  std::string block;
  while (block.size() < 64 * 1024) block += filler;
  return block;
}

struct LoopbackServer::Impl {
  explicit Impl(Handler handler) : answers(std::move(handler)) {}

  LoopbackAnswers answers;
  std::unique_ptr<LoopbackTls> tls;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread accept_thread;
  std::mutex mutex;
  // The sockets stay open until the server goes, so that the ones it shuts
  // down then are never another's meanwhile.
  std::list<std::pair<std::shared_ptr<tcp::socket>, std::thread>> connections;

  void Serve(tcp::socket& socket) {
    if (tls) {
      tls->Answer(socket, answers);
    } else {
      answers.AnswerOne(socket);
    }
    // The end of the reply, then whatever the client still sends until it
    // closes: a socket closed with bytes unread resets the connection, which
    // can cost the client the reply (Windows).
    beast::error_code ec;
    // If this fails, ec also skips the reading below. The destructor's shutdown ends that reading
    // when the client stays connected.
    socket.shutdown(tcp::socket::shutdown_send, ec);
    char ignored[4096];
    while (!ec) socket.read_some(asio::buffer(ignored), ec);
  }

  void Accept() {
    auto socket = std::make_shared<tcp::socket>(io);
    acceptor.async_accept(*socket, [this, socket](beast::error_code ec) {
      // Closing the acceptor lands here; with no new accept begun, the io_context runs out of work
      // and its thread ends.
      if (ec) return;
      {
        std::lock_guard lock(mutex);
        connections.emplace_back(socket, std::thread([this, socket] { Serve(*socket); }));
      }
      Accept();
    });
  }
};

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>(std::move(handler))) {
  // Loaded before any thread starts, so an exception from it leaves nothing to join.
  if (tls) impl_->tls = std::make_unique<LoopbackTls>(*tls);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Has to precede run(), which returns at once when there is no work.
  impl_->Accept();
  impl_->accept_thread = std::thread([this] { impl_->io.run(); });
}

LoopbackServer::~LoopbackServer() {
  impl_->answers.Stop();
  // Closed on the io_context's own thread, since an acceptor must not be used from two threads at
  // once.
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  // After this no connection can be added, so the list taken below is complete.
  impl_->accept_thread.join();
  std::list<std::pair<std::shared_ptr<tcp::socket>, std::thread>> connections;
  {
    std::lock_guard lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  for (auto& [socket, thread] : connections) {
    beast::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);  // a client that never finished
    thread.join();
  }
}

std::uint16_t LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::Url(const std::string& path) const {
  return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port) + path;
}

std::vector<RecordedRequest> LoopbackServer::Requests() const { return impl_->answers.Requests(); }

}  // namespace testing_support
