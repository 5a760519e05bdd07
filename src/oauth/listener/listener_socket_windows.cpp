#include "oauth/listener/listener_socket.h"

// <winsock2.h> before <windows.h>, which would bring in the older winsock.h.
#include <winsock2.h>

#include <windows.h>

namespace oauth::listener {

// The port is bound with no option at all: neither SO_EXCLUSIVEADDRUSE nor
// SO_REUSEADDR.
//
// Not SO_EXCLUSIVEADDRUSE: Microsoft's "Using SO_REUSEADDR and
// SO_EXCLUSIVEADDRUSE" says that a port bound with it cannot be bound again
// with it until the connections accepted on it are no longer active. The
// listener closes its connections itself, so they linger in TIME_WAIT for
// minutes, and a person who runs the tool again right away would be refused
// the port.
//
// Nothing is lost by it. Since Windows Server 2003 ("enhanced socket
// security", same page) a port is not shared unless its first socket set
// SO_REUSEADDR. The table in "Sharing Transport Addresses" (Windows driver
// documentation, the same rules) gives, for a first bind with no options to
// a specific address such as 127.0.0.1: a second bind of that address fails
// with or without SO_REUSEADDR or SO_EXCLUSIVEADDRUSE, and a wildcard bind
// of the port may succeed but gets no connection to 127.0.0.1, which go to
// the more specific address. Had the first bind been the wildcard, a
// specific bind over it would pass an access check against the first
// socket's security only for the same user, whose programs can read the key
// file anyway. A plain second bind by anyone fails with WSAEADDRINUSE, which
// ends the run as a busy port should.
boost::system::error_code PrepareListenSocket(boost::asio::ip::tcp::acceptor& acceptor) {
  // Sockets are inheritable handles unless made with WSA_FLAG_NO_HANDLE_INHERIT.
  SOCKET socket = acceptor.native_handle();
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  return {};
}

}  // namespace oauth::listener
