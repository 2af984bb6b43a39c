// The detached signature of a download, checked with OpenSSL against the publisher's certificate.
#include "platform/update/CodeSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <vector>

namespace vantrel::platform {
namespace {

// These deleters let unique_ptr release each OpenSSL object on every early return below.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
// Text allocated by ASN1_STRING_to_UTF8 must go back through OPENSSL_free, not free or delete.
struct OpenSslFree {
    void operator()(unsigned char* text) const { OPENSSL_free(text); }
};

using Certificate = std::unique_ptr<X509, X509Free>;

SignatureVerdict Untrusted(std::string reason) { return {false, std::move(reason)}; }

// Returns the first certificate in the PEM file, or null both when the file cannot be opened and
// when it holds none that parses.
Certificate ReadCertificate(const std::filesystem::path& path) {
    const std::unique_ptr<BIO, BioFree> file(BIO_new_file(path.c_str(), "r"));
    if (!file) return nullptr;
    return Certificate(PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr));
}

// Takes the first common name of the subject; the -1 starts the search before the first entry.
// Without one the result is empty, which cannot equal the publisher, as the caller has already
// refused an empty name.
std::string CommonName(X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return {};
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) return {};
    const std::unique_ptr<unsigned char, OpenSslFree> owner(text);
    // Built from the length, not up to a zero byte, so a name with a zero inside stays whole and
    // does not match its shorter beginning.
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

// X509_cmp_current_time gives 0 for a date it cannot read, so the strict comparisons also refuse a
// malformed certificate.
bool InValidityPeriod(X509* certificate) {
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

// The SHA-256 signature over the file's bytes, read in pieces: an installer can be large.
bool SignatureMatches(const std::filesystem::path& file, const std::string& signature, EVP_PKEY* key) {
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::vector<char> buffer(1 << 16);
    // The last read usually comes up short and sets the fail bit, yet its bytes count, so gcount
    // decides. A file of 150000 bytes arrives as 65536, 65536 and 18928.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0 &&
            EVP_DigestVerifyUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount())) != 1)
            return false;
    }
    // End of file sets only eof and fail; bad means a real read error.
    if (in.bad()) return false;
    // Only 1 means a match. A mismatch gives 0 and other errors may give a negative number, which
    // would pass as true without the comparison.
    return EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                 signature.size()) == 1;
}

}  // namespace

// The checks run from settings to certificate to signature, and the first that fails supplies the
// reason. The file itself is read only in the last one.
SignatureVerdict VerifyPublisherSignature(const std::filesystem::path& file, const std::string& detachedSignature,
                                          const PublisherTrust& trust) {
    if (trust.publisher.empty()) return Untrusted("no update publisher is set");
    if (trust.publisherCertificate.empty()) return Untrusted("no certificate of the update publisher is set");
    const Certificate certificate = ReadCertificate(trust.publisherCertificate);
    if (!certificate)
        return Untrusted("the publisher's certificate " + trust.publisherCertificate.string() + " cannot be read");
    if (CommonName(certificate.get()) != trust.publisher)
        return Untrusted("the certificate " + trust.publisherCertificate.string() + " is not that of " +
                         trust.publisher);
    if (!InValidityPeriod(certificate.get()))
        return Untrusted("the certificate " + trust.publisherCertificate.string() + " is outside its validity period");
    if (detachedSignature.empty()) return Untrusted("the download carries no signature");
    // The key is borrowed from the certificate: it must not be freed and is valid only while
    // `certificate` lives.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    if (key == nullptr || !SignatureMatches(file, detachedSignature, key))
        return Untrusted("the signature is not " + trust.publisher + "'s signature of this file");
    return {true, {}};
}

}  // namespace vantrel::platform
