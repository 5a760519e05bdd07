#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace oauth::listener {

// Readies an open listening socket for bind: programs we start do not
// inherit it, and the port can be bound again while the connections of an
// earlier run linger after closing (SO_REUSEADDR on POSIX; on Windows a
// plain bind, which no other user's program can share).
boost::system::error_code PrepareListenSocket(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace oauth::listener
