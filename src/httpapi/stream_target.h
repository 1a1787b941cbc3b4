// The connection handed to a long-lived stream handler (server-sent events,
// WebSocket) once its route has answered: the socket and the request that
// opened it, and the server's request to stop. Includes the network library;
// only stream code includes it.
//
// A stream handler runs on a thread that the server owns and joins when it
// shuts down: it must end soon after stop_token() asks it to.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <stop_token>

namespace httpapi {

class StreamTarget {
 public:
  StreamTarget(boost::asio::ip::tcp::socket socket,
               boost::beast::http::request<boost::beast::http::string_body> request,
               std::stop_token stop)
      : socket_(std::move(socket)), request_(std::move(request)), stop_(std::move(stop)) {}

  boost::asio::ip::tcp::socket& socket() { return socket_; }
  const boost::beast::http::request<boost::beast::http::string_body>& request() const {
    return request_;
  }
  const std::stop_token& stop_token() const { return stop_; }

 private:
  boost::asio::ip::tcp::socket socket_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  std::stop_token stop_;
};

}  // namespace httpapi
