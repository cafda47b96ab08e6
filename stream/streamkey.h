#pragma once
// The stream server's RSA public key and the encryption of its hello challenge.
//
// The key is a build setting (SKY_STREAM_PUBLIC_KEY_FILE at configure time, compiled in as PEM
// text). The environment variable SKY_STREAM_PUBLIC_KEY, holding PEM text, overrides it, so that
// tests and the demo bring their own key pair without a rebuild.

#include <openssl/types.h>

#include <cstdint>
#include <string>

#include "stream/protocol.h"

class CStreamKey {
public:
    // The key of this process, read once on first use and kept for the life of the process.
    static const CStreamKey& Instance();

    // Reads a SubjectPublicKeyInfo PEM text; the key must be 2048-bit RSA so that the answer is
    // exactly one 256-byte block.
    explicit CStreamKey(const std::string& pem);
    ~CStreamKey();
    CStreamKey(const CStreamKey&) = delete;
    CStreamKey& operator=(const CStreamKey&) = delete;

    bool Valid() const { return key_ != nullptr; }

    // RSA-OAEP (SHA-1, MGF1-SHA-1, empty label) of the challenge followed by 12 zero bytes.
    // Prints the historic diagnostic texts to standard output on failure.
    bool EncryptChallenge(const uint8_t challenge[4], uint8_t out[proto::kHelloAnswerSize]) const;

    // The PEM text in force: the environment override, else the built-in key.
    static std::string ConfiguredPem();

private:
    EVP_PKEY* key_ = nullptr;
};
