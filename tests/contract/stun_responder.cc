#include "stun_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace korvo_contract {
namespace {

constexpr uint8_t kCookie[4] = {0x21, 0x12, 0xA4, 0x42};
constexpr int kPollMs = 50;

}  // namespace

StunResponder::StunResponder() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

StunResponder::~StunResponder() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

void StunResponder::Serve() {
  uint8_t request[2048];
  while (!stopping_) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, kPollMs) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof(from);
    const ssize_t got = recvfrom(fd_, request, sizeof(request), 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
    // A binding request: type 0x0001 and the magic cookie.
    if (got < 20 || request[0] != 0 || request[1] != 1 || std::memcmp(request + 4, kCookie, 4)) {
      continue;
    }
    uint8_t reply[32] = {0x01, 0x01, 0x00, 0x0C};
    std::memcpy(reply + 4, request + 4, 16);  // cookie and transaction id
    const uint8_t attribute[4] = {0x00, 0x20, 0x00, 0x08};
    std::memcpy(reply + 20, attribute, 4);
    reply[25] = 0x01;
    const uint16_t port = ntohs(from.sin_port) ^ 0x2112;
    reply[26] = static_cast<uint8_t>(port >> 8);
    reply[27] = static_cast<uint8_t>(port);
    const uint8_t* ip = reinterpret_cast<const uint8_t*>(&from.sin_addr.s_addr);
    for (int i = 0; i < 4; ++i) reply[28 + i] = ip[i] ^ kCookie[i];
    sendto(fd_, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), from_length);
  }
}

}  // namespace korvo_contract
