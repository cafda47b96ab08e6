/*
 * Encrypts and decrypts small secrets for the current user with AES-256-GCM under a per-user
 * 32-byte key file. Protect and Unprotect each load the key through LoadKey, which reads the file
 * or creates it once, and each wipes its copy of the key when done. The four-byte magic is fed to
 * GCM as additional authenticated data, so a change to it, the nonce, the ciphertext or the tag
 * makes Unprotect fail.
 */
#include "platform/base/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/folders.h"

namespace platform {

namespace {

constexpr char kMagic[4] = {'S', 'K', 'P', '1'};
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

using Key = std::array<unsigned char, kKeyBytes>;

std::string KeyFolder() {
    return LocalAppDataFolder() + "skydesk-protect/";
}

// A key is accepted only from a regular file that is not reached through a final symlink, is owned
// by the calling user and is exactly 32 bytes long; anything else reads as no key.
bool ReadKey(const std::string& path, Key& key) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
              st.st_size == static_cast<off_t>(kKeyBytes) &&
              read(fd, key.data(), kKeyBytes) == static_cast<ssize_t>(kKeyBytes);
    close(fd);
    return ok;
}

// Reads the key, creating it on first use. Two processes may race to create it: O_EXCL lets one
// win, and the other reads what the winner wrote (written to a temporary name and linked into
// place, so a reader never sees a half-written key).
bool LoadKey(Key& key) {
    // The mutex keeps two threads of one process from both creating a key; separate processes are
    // settled by the link below.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string path = ProtectKeyPath();
    if (ReadKey(path, key)) return true;
    if (FileExists(path)) return false;  // damaged or foreign: never replace a key blobs depend on
    if (!CreateFolder(KeyFolder(), 0700)) return false;
    Key fresh;
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return false;
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the XXXXXX with a unique suffix and creates the file exclusively. The
    // fsync before link puts the whole key on disk before the final name appears.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0 &&
              write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    // link fails with EEXIST when another process placed its key first. That still counts as
    // success, and the final ReadKey then loads the other process's key rather than this fresh
    // one.
    if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    // The temporary name is removed in every case; after a successful link the key is still
    // reachable through path.
    unlink(temp.c_str());
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return ok && ReadKey(path, key);
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

}  // namespace

std::string ProtectKeyPath() {
    return KeyFolder() + "key";
}

std::optional<std::string> Protect(std::string_view bytes) {
    Key key;
    if (!LoadKey(key)) return std::nullopt;
    std::string blob(kMagic, sizeof kMagic);
    // GCM adds no padding, so the ciphertext is exactly as long as the input: for 10 bytes the
    // blob is 4 + 12 + 10 + 16 = 42 bytes, with the tag right after the ciphertext.
    blob.resize(sizeof kMagic + kNonceBytes + bytes.size() + kTagBytes);
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    unsigned char* nonce = out + sizeof kMagic;
    unsigned char* body = nonce + kNonceBytes;
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0, tail = 0;
    bool ok = ctx && RAND_bytes(nonce, kNonceBytes) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, out, sizeof kMagic) == 1 &&
              EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), body + len, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, body + bytes.size()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) return std::nullopt;
    return blob;
}

// Anything shorter than 32 bytes (magic, nonce and tag around an empty body), or with other first
// four bytes, is rejected before the key is loaded.
std::optional<std::string> Unprotect(std::string_view blob) {
    if (blob.size() < sizeof kMagic + kNonceBytes + kTagBytes ||
        std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    Key key;
    if (!LoadKey(key)) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
    const unsigned char* nonce = in + sizeof kMagic;
    const unsigned char* body = nonce + kNonceBytes;
    size_t bodyBytes = blob.size() - sizeof kMagic - kNonceBytes - kTagBytes;
    std::array<unsigned char, kTagBytes> tag;
    std::memcpy(tag.data(), body + bodyBytes, kTagBytes);
    std::string plain(bodyBytes, '\0');
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0, tail = 0;
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, in, sizeof kMagic) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, body,
                          static_cast<int>(bodyBytes)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace platform
