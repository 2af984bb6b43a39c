// The check that a downloaded installer comes from the update publisher, before it is started.
// Windows: the file's own code signature, checked by the system's trust verification
// (WinVerifyTrust), whose signer's name must be the publisher's. Linux: a detached signature
// (SHA-256, made with "openssl dgst -sha256 -sign") checked with OpenSSL against the public key
// of the publisher's certificate, a PEM file whose subject common name must be the publisher's.
#pragma once

#include <filesystem>
#include <string>

namespace vantrel::platform {

#ifdef _WIN32
inline constexpr bool kSignatureIsDetached = false;
#else
inline constexpr bool kSignatureIsDetached = true;
#endif

struct PublisherTrust {
    std::string publisher;                       // the signer's name, exactly
    std::filesystem::path publisherCertificate;  // Linux: the PEM certificate; unused on Windows
};

struct SignatureVerdict {
    bool trusted = false;
    std::string reason;  // why not, for the log; empty when trusted
};

// `detachedSignature` holds the signature's bytes on Linux and is ignored on Windows. Never
// raises: every failure, a missing certificate included, is a verdict that is not trusted.
SignatureVerdict VerifyPublisherSignature(const std::filesystem::path& file, const std::string& detachedSignature,
                                          const PublisherTrust& trust);

}  // namespace vantrel::platform
