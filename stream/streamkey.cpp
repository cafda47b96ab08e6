/*
 * Loads the process's RSA public key once and turns the server's hello challenge into the 256-byte
 * answer. Instance builds the key from ConfiguredPem on its first call. The constructor leaves the
 * key null for unreadable PEM or for a key that is not 2048-bit RSA, and EncryptChallenge then
 * fails with a printed message.
 */
#include "stream/streamkey.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "stream/streamkey_builtin.h"

namespace {

constexpr int kKeyBits = 2048;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

}  // namespace

const CStreamKey& CStreamKey::Instance() {
    // A function-local static, so it is built on the first call and freed at process exit.
    static const CStreamKey key(ConfiguredPem());
    return key;
}

std::string CStreamKey::ConfiguredPem() {
    const char* env = getenv("SKY_STREAM_PUBLIC_KEY");
    // An empty variable counts as unset, so the built-in key is used.
    if (env != nullptr && *env != '\0') return env;
    return kBuiltinStreamPublicKey;
}

CStreamKey::CStreamKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // Only 2048 bits give the 256-byte ciphertext the answer needs, so other key types and sizes
    // are dropped here.
    if (key != nullptr && (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key) != kKeyBits)) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    key_ = key;
}

CStreamKey::~CStreamKey() {
    EVP_PKEY_free(key_);
}

bool CStreamKey::EncryptChallenge(const uint8_t challenge[4], uint8_t out[proto::kHelloAnswerSize]) const {
    if (key_ == nullptr) {
        printf("local public key failed.\n");
        fflush(stdout);
        return false;
    }
    uint8_t plain[proto::kChallengePlainSize] = {};
    memcpy(plain, challenge, 4);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key_, nullptr));
    // Passed in as the capacity of out; EVP_PKEY_encrypt replaces it with the bytes written, which
    // must be 256.
    size_t outLength = proto::kHelloAnswerSize;
    bool ok = ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) == 1 &&
              EVP_PKEY_encrypt(ctx.get(), out, &outLength, plain, sizeof plain) == 1 &&
              outLength == proto::kHelloAnswerSize;
    if (!ok) {
        printf("rsa public encrypt failed.\n");
        fflush(stdout);
    }
    return ok;
}
