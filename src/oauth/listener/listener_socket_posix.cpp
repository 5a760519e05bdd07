#include "oauth/listener/listener_socket.h"

#include <fcntl.h>

namespace oauth::listener {

boost::system::error_code PrepareListenSocket(boost::asio::ip::tcp::acceptor& acceptor) {
  ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  boost::system::error_code ignored;  // without it a restart may wait for old connections
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ignored);
  return {};
}

}  // namespace oauth::listener
