#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace oauth {

// Readies an open listening socket for bind: programs we start do not
// inherit it, and the port is held as the platform allows (reusable after a
// closed connection on POSIX, exclusively on Windows, where a plain bind
// could otherwise share it with another program).
boost::system::error_code PrepareListenSocket(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace oauth
