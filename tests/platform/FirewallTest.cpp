// The firewall backends where no firewall may be changed. Linux: in a sandbox without stand-in
// managers (tests/base has the tests with stand-ins). Windows: only under Wine, whose firewall
// objects are stubs; on a real Windows these cases are skipped, since they would change its
// firewall.
#include "platform/Firewall.h"

#include "TestSandbox.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <arpa/inet.h>
#endif

namespace vantrel::platform {
namespace {

using testing::TestSandbox;

FirewallException ServerException() {
    return {"Vantrel Server Service", "C:\\vantrel\\ffsrvice.exe", FirewallScope::LocalSubnet, {{25445, false}}};
}

#ifdef _WIN32

bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's objects answer "not implemented" (or cannot be created); either way the error names
// what was attempted, then the system's message, which is what the error line shows.
TEST(FirewallTest, WineStubsGiveAnErrorNamingTheOperationAndTheSystemMessage) {
    if (!RunsUnderWine()) GTEST_SKIP() << "would read and change the firewall of this computer";
    for (const char* operation : {"state", "exception"}) {
        SCOPED_TRACE(operation);
        try {
            if (std::string(operation) == "state")
                ReadFirewallState();
            else
                AddFirewallException(ServerException());
            ADD_FAILURE() << "Wine's firewall objects gave no error";
        } catch (const FirewallError& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind("Cannot ", 0), 0u) << text;
            const auto colon = text.find(": ");
            ASSERT_NE(colon, std::string::npos) << text;
            EXPECT_GT(text.size(), colon + 2) << "no system message: " << text;
        }
    }
}

#else

TEST(FirewallTest, InASandboxWithoutManagersNothingIsChangedAndNoManagerIsReported) {
    const TestSandbox sandbox;
    EXPECT_EQ(AddFirewallException(ServerException()), FirewallChange::NoFirewallManager);
    const auto state = ReadFirewallState();
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->managerActive);
    EXPECT_EQ(state->activeProfiles, 0u);
}

// What a local-subnet exception admits: whole networks, never loopback or link-local ones.
TEST(FirewallTest, LocalSubnetsAreNetworksWithoutHostBits) {
    for (const std::string& subnet : LocalSubnets()) {
        SCOPED_TRACE(subnet);
        const auto slash = subnet.find('/');
        ASSERT_NE(slash, std::string::npos);
        const std::string address = subnet.substr(0, slash);
        const int prefix = std::stoi(subnet.substr(slash + 1));
        const bool v6 = address.find(':') != std::string::npos;
        unsigned char bytes[16] = {};
        ASSERT_EQ(::inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes), 1);
        EXPECT_NE(bytes[0], v6 ? 0xfe : 127);  // fe80::/10 and 127/8 (::1 is no network of an interface)
        ASSERT_GT(prefix, 0);
        ASSERT_LE(prefix, v6 ? 128 : 32);
        for (int bit = prefix; bit < (v6 ? 128 : 32); ++bit)
            EXPECT_EQ(bytes[bit / 8] & (0x80 >> (bit % 8)), 0) << "host bit " << bit << " set";
    }
}

#endif

}  // namespace
}  // namespace vantrel::platform
