/*
 * Keeps one prototype per registered file interface and creates working copies from them. The list
 * is built on first use with the format-2 interface at its head, and later registrations go behind
 * it, so the earliest one that can handle a file wins.
 */
#include "FileInterfaceRegistry.h"

#include "ffv2file.h"

#include <algorithm>
#include <vector>

namespace vantrel::repair {
namespace {

std::vector<std::unique_ptr<TffFileInterface>>& Registered() {
    // Initialised once per process: a format-2 interface that was unregistered does not come back
    // by itself.
    static std::vector<std::unique_ptr<TffFileInterface>> list = [] {
        std::vector<std::unique_ptr<TffFileInterface>> standard;
        auto v2 = std::make_unique<Tffv2FileInterface>();
        v2->Initialize();
        v2->SetDescription("FlashFiler 2 repair interface");
        standard.push_back(std::move(v2));
        return standard;
    }();
    return list;
}

}  // namespace

bool RegisterInterface(std::unique_ptr<TffFileInterface> instance, const std::string& description) {
    try {
        instance->Initialize();
        instance->SetDescription(description);
        Registered().push_back(std::move(instance));
        return true;
    } catch (...) {
        return false;
    }
}

void UnregisterInterface(std::type_index interfaceClass) {
    auto& list = Registered();
    // Walking backwards, erase returns the position behind the removed entry, and the next
    // decrement lands on the one before it, so none is skipped.
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (std::type_index(typeid(**it)) == interfaceClass) it = list.erase(it);
    }
}

std::unique_ptr<TffFileInterface> FindInterface(const std::filesystem::path& fileName) {
    for (const auto& instance : Registered())
        if (instance->CanHandle(fileName)) return instance->NewInstance();
    return nullptr;
}

std::size_t RegisteredInterfaceCount() { return Registered().size(); }

}  // namespace vantrel::repair
