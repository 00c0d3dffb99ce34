#include "host/sha256.h"

#include <windows.h>
#include <bcrypt.h>

struct Sha256 {
    BCRYPT_HASH_HANDLE hash;
    bool failed;
};

Sha256 *sha256_begin() {
    // The provider is opened once and kept: opening it is the slow part.
    static BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE a = nullptr;
        if (BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) a = nullptr;
        return a;
    }();
    if (algorithm == nullptr) return nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) return nullptr;
    return new Sha256{hash, false};
}

void sha256_add(Sha256 *sha, const void *bytes, size_t length) {
    if (sha == nullptr || length == 0) return;
    // BCryptHashData takes no const input, though it never writes it.
    if (BCryptHashData(sha->hash, static_cast<PUCHAR>(const_cast<void *>(bytes)), static_cast<ULONG>(length), 0) < 0)
        sha->failed = true;
}

bool sha256_finish(Sha256 *sha, unsigned char digest[SHA256_BYTES]) {
    if (sha == nullptr) return false;
    unsigned char out[SHA256_BYTES];
    bool ok = !sha->failed && BCryptFinishHash(sha->hash, out, SHA256_BYTES, 0) >= 0;
    if (ok)
        for (size_t i = 0; i < SHA256_BYTES; ++i) digest[i] = out[i];
    sha256_drop(sha);
    return ok;
}

void sha256_drop(Sha256 *sha) {
    if (sha == nullptr) return;
    BCryptDestroyHash(sha->hash);
    delete sha;
}
