#include "tests/testing/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

namespace tidemarsh::testing {

Raw::Raw(int port, bool v6) {
  if (v6) {
    fd_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
}

Raw::~Raw() { ::close(fd_); }

bool Raw::Send(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Raw::Readable(int ms) {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

std::string Raw::ReadAll() {
  std::string out;
  char buf[16384];
  while (Readable(10000)) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Reply Parse(const std::string& raw) {
  Reply r;
  size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return r;
  r.status = std::stoi(raw.substr(9, 3));
  r.head = raw.substr(0, end);
  size_t length = raw.size() - end - 4;
  if (size_t at = r.head.find("Content-Length: "); at != std::string::npos)
    length = std::stoul(r.head.substr(at + 16));
  r.body = nlohmann::ordered_json::parse(raw.substr(end + 4, length), nullptr, false);
  return r;
}

std::string Dechunk(std::string_view raw, bool* complete) {
  std::string out;
  *complete = false;
  while (true) {
    size_t eol = raw.find("\r\n");
    if (eol == std::string_view::npos) return out;
    size_t n = 0;
    auto [p, ec] = std::from_chars(raw.data(), raw.data() + eol, n, 16);
    if (ec != std::errc() || p != raw.data() + eol) return out;
    raw.remove_prefix(eol + 2);
    if (n == 0) {
      *complete = raw.substr(0, 2) == "\r\n";
      return out;
    }
    if (raw.size() < n + 2) {
      out.append(raw.substr(0, n));
      return out;
    }
    out.append(raw.substr(0, n));
    raw.remove_prefix(n + 2);
  }
}

}  // namespace tidemarsh::testing
