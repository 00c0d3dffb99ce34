#include "host/sha256.h"

#include <openssl/evp.h>

struct Sha256 {
    EVP_MD_CTX *ctx;
};

Sha256 *sha256_begin() {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return nullptr;
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    return new Sha256{ctx};
}

void sha256_add(Sha256 *sha, const void *bytes, size_t length) {
    if (sha != nullptr) EVP_DigestUpdate(sha->ctx, bytes, length);
}

bool sha256_finish(Sha256 *sha, unsigned char digest[SHA256_BYTES]) {
    if (sha == nullptr) return false;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = EVP_DigestFinal_ex(sha->ctx, out, &length) == 1 && length == SHA256_BYTES;
    if (ok)
        for (size_t i = 0; i < SHA256_BYTES; ++i) digest[i] = out[i];
    sha256_drop(sha);
    return ok;
}

void sha256_drop(Sha256 *sha) {
    if (sha == nullptr) return;
    EVP_MD_CTX_free(sha->ctx);
    delete sha;
}
