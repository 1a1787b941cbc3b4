// The connection handed to a long-lived stream handler (server-sent events,
// WebSocket) once its route has answered: the socket and the request that
// opened it. Includes the network library; only stream code includes it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace httpapi {

class StreamTarget {
 public:
  StreamTarget(boost::asio::ip::tcp::socket socket,
               boost::beast::http::request<boost::beast::http::string_body> request)
      : socket_(std::move(socket)), request_(std::move(request)) {}

  boost::asio::ip::tcp::socket& socket() { return socket_; }
  const boost::beast::http::request<boost::beast::http::string_body>& request() const {
    return request_;
  }

 private:
  boost::asio::ip::tcp::socket socket_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
};

}  // namespace httpapi
