/*
 * Exercises reading, writing and deleting values in the machine and user stores, each test within
 * its own TestSandbox. A value is found only under the root and key it was written to, and a
 * missing one reads as an empty optional. Two threads then write to one store at once to show that
 * no update is lost.
 */
#include "platform/Registry.h"

#include "TestSandbox.h"
#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantrel::platform {
namespace {

using vantrel::testing::TestSandbox;

const std::string kKey = "Software\\Vantrel5\\";

TEST(Registry, MachineAndUserStoresAreSeparate) {
    TestSandbox sandbox;
    WriteRegistryValues(RegistryRoot::LocalMachine, kKey, {{"Name", std::string("machine")}});
    WriteRegistryValues(RegistryRoot::CurrentUser, kKey, {{"Name", std::string("user")}, {"Count", std::uint32_t{7}}});

    EXPECT_EQ(ReadRegistryValue(RegistryRoot::LocalMachine, kKey, "Name"), RegistryValue(std::string("machine")));
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::CurrentUser, kKey, "name"), RegistryValue(std::string("user")));
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::CurrentUser, kKey, "Count"), RegistryValue(std::uint32_t{7}));
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::LocalMachine, kKey, "Count").has_value());
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::LocalMachine, "Software\\Elsewhere", "Name").has_value());
#ifndef _WIN32
    // The Linux store is a file of the sandbox; Windows keeps the values in the registry.
    EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "registry" / "machine.reg"));
#endif
}

TEST(Registry, DeleteRemovesOneValueAndIgnoresMissingOnes) {
    TestSandbox sandbox;
    // Deleting has to accept a missing store, a missing value and a missing key alike, so callers
    // need not look first.
    DeleteRegistryValue(RegistryRoot::LocalMachine, kKey, "Port");  // no store yet
    WriteRegistryValues(RegistryRoot::LocalMachine, kKey, {{"Port", std::uint32_t{1}}, {"Host", std::string("h")}});
    DeleteRegistryValue(RegistryRoot::LocalMachine, kKey, "port");
    DeleteRegistryValue(RegistryRoot::LocalMachine, kKey, "Missing");
    DeleteRegistryValue(RegistryRoot::LocalMachine, "Software\\Elsewhere", "Host");
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::LocalMachine, kKey, "Port").has_value());
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::LocalMachine, kKey, "Host"), RegistryValue(std::string("h")));
}

TEST(Registry, UnwritableStoreRaises) {
    TestSandbox sandbox;
    // A plain file takes the name of the store's folder, so the folder cannot be made and the
    // write must raise instead of losing the value silently.
    vantrel::testing::WriteTextFile(sandbox.root() / "registry", "a file where the folder should be");
    EXPECT_THROW(WriteRegistryValues(RegistryRoot::LocalMachine, kKey, {{"Name", std::string("x")}}), SystemError);
}

// Writers in separate threads open the lock file separately, as two programs would.
TEST(Registry, ConcurrentWritersKeepEachOthersValues) {
    TestSandbox sandbox;
    constexpr int kWrites = 40;
    // Each write adds one value under a name no other write uses. A writer that read the store
    // before the other's change and saved it afterwards would drop that change, which shows below
    // as a missing name such as "a17".
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kWrites; ++i)
            WriteRegistryValues(RegistryRoot::LocalMachine, kKey, {{prefix + std::to_string(i), std::uint32_t(i)}});
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    // Both threads must end before the values are read, and before the locals they use by
    // reference go away.
    first.join();
    second.join();
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_TRUE(ReadRegistryValue(RegistryRoot::LocalMachine, kKey, "a" + std::to_string(i)).has_value()) << i;
        EXPECT_TRUE(ReadRegistryValue(RegistryRoot::LocalMachine, kKey, "b" + std::to_string(i)).has_value()) << i;
    }
}

}  // namespace
}  // namespace vantrel::platform
