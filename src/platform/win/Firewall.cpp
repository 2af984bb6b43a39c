// Windows firewall through its automation objects, reached by their programmatic identifiers and
// used through their typed interfaces: the legacy manager ("HNetCfg.FwMgr") for the exception of
// a program in the current profile, the policy ("HNetCfg.FwPolicy2") for the profiles' state.
#include "../Firewall.h"

#include "../SystemError.h"
#include "WinText.h"

#include <netfw.h>
#include <objbase.h>
#include <oleauto.h>
#include <versionhelpers.h>

#include <utility>

namespace vantrel::platform {
namespace {

// One reference to a COM object, released when it goes.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (object_ != nullptr) object_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* operator->() const { return object_; }
    Interface* get() const { return object_; }
    // For calls that hand back a new reference. It does not release one already held, so it must
    // be used on an empty ComRef.
    Interface** out() { return &object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    Interface* object_ = nullptr;
};

// A string in the form COM automation takes, freed when it goes. SysFreeString accepts null, so an
// empty Bstr needs no test.
class Bstr {
public:
    // SysAllocString copies the text, so the widened temporary may go at the end of this
    // expression.
    explicit Bstr(const std::string& utf8) : text_(SysAllocString(win::Widen(utf8).c_str())) {}
    Bstr() = default;
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return text_; }
    BSTR* out() { return &text_; }

private:
    BSTR text_ = nullptr;
};

// COM for the calling thread while the object lives. A thread that already runs COM in another
// apartment keeps it; only an initialisation made here is undone.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        // S_FALSE, given when the thread already runs COM in the same mode, is a success too and
        // must be balanced as well; RPC_E_CHANGED_MODE is a failure and must not be.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

// Turns a failed HRESULT into a FirewallError. The operation texts end in a colon because the
// system's own message is appended to them.
void Check(HRESULT result, const std::string& operation) {
    if (FAILED(result)) throw FirewallError(operation + " " + SystemErrorText(static_cast<int>(result)));
}

// Looks up the class by its programmatic identifier and asks for exactly the interface that the
// ComRef is typed for, which is what makes the cast of its pointer valid.
template <typename Interface>
void CreateObject(const wchar_t* programId, ComRef<Interface>& object) {
    const std::string name = win::Narrow(programId);
    CLSID classId;
    Check(CLSIDFromProgID(programId, &classId), "Cannot find " + name + ":");
    Check(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Interface), reinterpret_cast<void**>(object.out())),
          "Cannot create " + name + ":");
}

// Walks from the manager through policy and profile to the list of programs. The steps between are
// released on return, while the list keeps its own reference in the caller's ComRef.
void AuthorizedApplicationsOfCurrentProfile(ComRef<INetFwAuthorizedApplications>& applications) {
    ComRef<INetFwMgr> manager;
    CreateObject(L"HNetCfg.FwMgr", manager);
    ComRef<INetFwPolicy> policy;
    Check(manager->get_LocalPolicy(policy.out()), "Cannot read the local firewall policy:");
    ComRef<INetFwProfile> profile;
    Check(policy->get_CurrentProfile(profile.out()), "Cannot read the current firewall profile:");
    Check(profile->get_AuthorizedApplications(applications.out()), "Cannot read the authorised applications:");
}

// The addresses are filled only for a custom scope and stay null for the others.
struct ExistingScope {
    NET_FW_SCOPE scope = NET_FW_SCOPE_ALL;
    Bstr remoteAddresses;
};

// The scope of the exception already listed for the program, if there is one.
bool ReadExistingScope(INetFwAuthorizedApplications* applications, const Bstr& programPath, ExistingScope& existing) {
    ComRef<INetFwAuthorizedApplication> application;
    // Item fails for a program that is not listed, so a failure here means "no exception yet" and
    // does not throw; once an entry is found, failing to read it does.
    if (FAILED(applications->Item(programPath.get(), application.out())) || !application) return false;
    Check(application->get_Scope(&existing.scope), "Cannot read the scope of the existing exception:");
    if (existing.scope == NET_FW_SCOPE_CUSTOM)
        Check(application->get_RemoteAddresses(existing.remoteAddresses.out()), "Cannot read the addresses of the existing exception:");
    return true;
}

}  // namespace

// An existing entry's scope wins over the requested one: if the program is listed for the local
// subnet and the caller asks for All, it stays at the local subnet and the result is KeptExisting.
// Name, IP version and the enabled state are set afresh either way.
FirewallChange AddFirewallException(const FirewallException& exception) {
    // Declared before the COM references so that it is destroyed after them; they must be released
    // before CoUninitialize runs.
    const ComApartment apartment;
    ComRef<INetFwAuthorizedApplications> applications;
    AuthorizedApplicationsOfCurrentProfile(applications);

    const Bstr programPath(exception.programPath);
    ExistingScope existing;
    const bool keepScope = ReadExistingScope(applications.get(), programPath, existing);

    ComRef<INetFwAuthorizedApplication> application;
    CreateObject(L"HNetCfg.FwAuthorizedApplication", application);
    const Bstr name(exception.name);
    Check(application->put_ProcessImageFileName(programPath.get()), "Cannot set the program of the exception:");
    Check(application->put_Name(name.get()), "Cannot set the name of the exception:");
    const NET_FW_SCOPE scope = keepScope ? existing.scope
                                         : (exception.scope == FirewallScope::All ? NET_FW_SCOPE_ALL : NET_FW_SCOPE_LOCAL_SUBNET);
    Check(application->put_Scope(scope), "Cannot set the scope of the exception:");
    // A custom scope is defined by its address list, so the two are carried over together.
    if (keepScope && scope == NET_FW_SCOPE_CUSTOM)
        Check(application->put_RemoteAddresses(existing.remoteAddresses.get()), "Cannot set the addresses of the exception:");
    Check(application->put_IpVersion(NET_FW_IP_VERSION_ANY), "Cannot set the IP version of the exception:");
    Check(application->put_Enabled(VARIANT_TRUE), "Cannot enable the exception:");
    // The new entry joins the profile's list only here, so a failure in the steps above leaves the
    // list as it was.
    Check(applications->Add(application.get()), "Cannot add the exception " + exception.name + ":");
    return keepScope ? FirewallChange::KeptExisting : FirewallChange::Added;
}

// Gives nothing before Vista, which brought in the policy object used here. Several profiles can
// be active at once: with private and public active and the firewall on only for private,
// activeProfiles has both bits and enabledProfiles gains just the private one.
std::optional<FirewallState> ReadFirewallState() {
    if (!IsWindowsVistaOrGreater()) return std::nullopt;
    const ComApartment apartment;
    ComRef<INetFwPolicy2> policy;
    CreateObject(L"HNetCfg.FwPolicy2", policy);
    long profileTypes = 0;
    Check(policy->get_CurrentProfileTypes(&profileTypes), "Cannot read the current firewall profiles:");

    FirewallState state;
    state.activeProfiles = static_cast<unsigned>(profileTypes) &
                           (firewall_profile::kDomain | firewall_profile::kPrivate | firewall_profile::kPublic);
    // The state is asked for one profile at a time, so the mask is split into its bits. The cast
    // needs the constants to equal the NET_FW_PROFILE_TYPE2 values.
    for (const unsigned profile : {firewall_profile::kDomain, firewall_profile::kPrivate, firewall_profile::kPublic}) {
        if ((state.activeProfiles & profile) == 0) continue;
        VARIANT_BOOL enabled = VARIANT_FALSE;
        Check(policy->get_FirewallEnabled(static_cast<NET_FW_PROFILE_TYPE2>(profile), &enabled),
              "Cannot read whether the firewall is on:");
        // VARIANT_TRUE is -1, not 1, hence the comparison with VARIANT_FALSE.
        if (enabled != VARIANT_FALSE) state.enabledProfiles |= profile;
    }
    return state;
}

}  // namespace vantrel::platform
