/*
 * Makes, stores and reads the installation's key and computes the proofs of the handshake.
 * EnsureAccessKey and ImportAccessKey both write through StoreKey, and text that is read or
 * imported passes KeyFromText, so a key that comes from a file is 32 bytes long. Both proofs are
 * built by one function from the key, the challenge and the nonce, and SameProof compares two of
 * them.
 */
#include "AccessKey.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/SystemError.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cctype>
#include <fstream>

namespace vantrel::db::wire {
namespace {

QByteArray RandomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so count must be a multiple of four; 32 bytes are
    // eight words. system() draws from the operating system's source, not from a seeded sequence.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + count));
    return bytes;
}

// The two directions sign different texts, so that one side's proof never serves as the other's.
QByteArray Proof(const char* direction, const QByteArray& key, const QByteArray& challenge, const QByteArray& nonce) {
    // The parts run together in this order, so both ends must feed them alike or the codes differ.
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    code.addData(QByteArray(direction));
    code.addData(challenge);
    code.addData(nonce);
    return code.result();
}

void StoreKey(const std::filesystem::path& file, const QByteArray& key) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // create_directories returns true only when it made a folder, so one that already exists keeps
    // its permissions.
    if (fs::create_directories(file.parent_path(), ignored))
        fs::permissions(file.parent_path(), fs::perms::group_write | fs::perms::others_all, fs::perm_options::remove, ignored);
    platform::CreatePrivateFile(file, (KeyText(key) + '\n').toStdString());
}

}  // namespace

std::filesystem::path DefaultAccessKeyFile() {
    const auto appData = platform::SpecialFolderPath(platform::special_folder::kCommonAppData);
    return appData.value_or(std::filesystem::path()) / "Vantrel" / "Server" / "access.key";
}

QByteArray ReadAccessKey(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code error;
        const bool exists = std::filesystem::exists(file, error);
        throw AccessKeyError("The access key of this installation cannot be read from " + file.string() +
                             (exists ? " (no permission: only the service's account and administrators may read it)."
                                     : " (there is no such file)."));
    }
    // A stored key takes 65 bytes with its newline, so 80 is enough and a large wrong file is not
    // read whole.
    std::string text(80, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const QByteArray key = KeyFromText(QByteArray::fromStdString(text));
    if (key.isEmpty()) throw AccessKeyError(file.string() + " does not hold an access key (64 hexadecimal digits).");
    return key;
}

QByteArray EnsureAccessKey(const std::filesystem::path& file) {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a dangling link counts as present and gets no
    // new key. Below, the key is read back from the file even after creating it, so two programs
    // that start together end up with the same one.
    if (std::filesystem::symlink_status(file, ignored).type() != std::filesystem::file_type::not_found) return ReadAccessKey(file);
    try {
        StoreKey(file, RandomBytes(kAccessKeyBytes));
    } catch (const platform::SystemError&) {
        // Another program made it at the same moment: its key is the one to use.
    }
    return ReadAccessKey(file);
}

void ImportAccessKey(const std::filesystem::path& file, const QByteArray& text) {
    const QByteArray key = KeyFromText(text);
    if (key.isEmpty()) throw AccessKeyError("That is not an access key: a key is 64 hexadecimal digits.");
    try {
        StoreKey(file, key);
    } catch (const platform::SystemError& error) {
        throw AccessKeyError(std::string("The access key cannot be stored: ") + error.what());
    }
}

QByteArray KeyText(const QByteArray& key) { return key.toHex(); }

QByteArray KeyFromText(const QByteArray& text) {
    const QByteArray digits = text.trimmed();
    if (digits.size() != 2 * kAccessKeyBytes) return {};
    // fromHex skips characters that are not hexadecimal instead of failing, so without this check
    // a bad digit would give a shorter key.
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    return QByteArray::fromHex(digits);
}

QByteArray NewChallenge() { return RandomBytes(kChallengeBytes); }

QByteArray ClientProof(const QByteArray& key, const QByteArray& challenge, const QByteArray& nonce) {
    return Proof("vantrel client", key, challenge, nonce);
}

QByteArray ServerProof(const QByteArray& key, const QByteArray& challenge, const QByteArray& nonce) {
    return Proof("vantrel server", key, challenge, nonce);
}

bool SameProof(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differing bits pile up with no early exit: 0x41 against 0x43 leaves 0x02, which no later
    // byte can clear.
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace vantrel::db::wire
