// The owner of a listening port, as the server monitor names it when the server's port is taken.
#include "platform/Processes.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace vantrel::platform {
namespace {

// A socket of this process listening on a free loopback port.
class ListeningSocket {
public:
    ListeningSocket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
    }
    ~ListeningSocket() { ::close(fd_); }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

TEST(ProcessListeningOn, NamesTheProcessThatHoldsThePortAndNothingOnceItIsFree) {
    std::uint16_t port = 0;
    {
        const ListeningSocket socket;
        port = socket.port();
        const auto owner = ProcessListeningOn(port);
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->id, static_cast<std::uint32_t>(::getpid()));
        EXPECT_EQ(owner->executable, std::filesystem::read_symlink("/proc/self/exe").string());
    }
    EXPECT_FALSE(ProcessListeningOn(port).has_value());
}

}  // namespace
}  // namespace vantrel::platform
#endif
