// The code signature of a download, checked by the system's trust verification; the signer's
// name must be the update publisher's.
#include "platform/update/CodeSignature.h"

#include "platform/SystemError.h"
#include "platform/win/WinText.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace vantrel::platform {
namespace {

// Runs WinVerifyTrust and keeps its state until the close action, so the signer can be read.
class TrustCheck {
public:
    // Verifies at once, so a constructed object has its result. No window may appear, and
    // revocation is checked for the whole certificate chain.
    explicit TrustCheck(const std::filesystem::path& file) : path_(file.wstring()) {
        fileInfo_.cbStruct = sizeof(fileInfo_);
        fileInfo_.pcwszFilePath = path_.c_str();
        data_.cbStruct = sizeof(data_);
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &fileInfo_;
        // This action keeps the verification state in data_ for SignerName, and obliges the
        // destructor to close it, even after a failed check.
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        result_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    ~TrustCheck() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;

    LONG result() const { return result_; }

    // Reads the name from the kept state: signer 0 is the first signer, and entry 0 of its chain
    // is the signer's own certificate. If any link is absent the result is empty, which cannot
    // match a publisher that is set.
    std::string SignerName() const {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) return {};
        PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
        wchar_t name[512] = {};
        CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
        return win::Narrow(name);
    }

private:
    // fileInfo_ points into this string and data_ points to fileInfo_, and the closing call uses
    // them again. A copy would point into the other object, so copying is deleted.
    std::wstring path_;
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO fileInfo_{};
    WINTRUST_DATA data_{};
    LONG result_ = 0;
};

}  // namespace

// The second parameter has no name because the signature is inside the file.
SignatureVerdict VerifyPublisherSignature(const std::filesystem::path& file, const std::string&,
                                          const PublisherTrust& trust) {
    if (trust.publisher.empty()) return {false, "no update publisher is set"};
    const TrustCheck check(file);
    // The name is compared only after the signature has proved valid, since a name in an invalid
    // one would prove nothing.
    if (check.result() != ERROR_SUCCESS)
        return {false,
                "the file carries no valid code signature: " + SystemErrorText(static_cast<int>(check.result()))};
    const std::string signer = check.SignerName();
    if (signer != trust.publisher)
        return {false, "the file is signed by \"" + signer + "\", not by " + trust.publisher};
    return {true, {}};
}

}  // namespace vantrel::platform
