#include "oauth/listener_socket.h"

#include <winsock2.h>
#include <windows.h>

namespace oauth {

boost::system::error_code PrepareListenSocket(boost::asio::ip::tcp::acceptor& acceptor) {
  SOCKET socket = acceptor.native_handle();
  // Sockets are inheritable handles unless made with WSA_FLAG_NO_HANDLE_INHERIT.
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  // Without it another program could bind the same address and port with
  // SO_REUSEADDR and take the callbacks.
  BOOL exclusive = TRUE;
  if (::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
    return {::WSAGetLastError(), boost::asio::error::get_system_category()};
  }
  return {};
}

}  // namespace oauth
