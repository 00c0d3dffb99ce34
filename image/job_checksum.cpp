#include "image/job_checksum.h"
#include "image/job_result.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>

#include "prompt/script_print.h"

namespace {

EVP_MD_CTX *context(JobChecksum *sum) {
    if (sum->sha == nullptr) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        if (ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
            // A context that cannot be initialised is freed at once, so the callers need to test
            // only for null.
            EVP_MD_CTX_free(ctx);
            ctx = nullptr;
        }
        sum->sha = ctx;
        sum->crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    }
    return static_cast<EVP_MD_CTX *>(sum->sha);
}

} // namespace

void add_checksum_words(JobChecksum *sum, const uint16_t *words, size_t count) {
    EVP_MD_CTX *ctx = context(sum);
    unsigned char bytes[2048];
    while (count > 0) {
        // The buffer holds 1024 words, so 3000 words go through in rounds of 1024, 1024 and 952.
        size_t n = count < sizeof bytes / 2 ? count : sizeof bytes / 2;
        for (size_t i = 0; i < n; ++i) {
            // Shifting gives the same byte order on every host: 0x12AB is summed as 12 and then
            // AB.
            bytes[2 * i] = static_cast<unsigned char>(words[i] >> 8);
            bytes[2 * i + 1] = static_cast<unsigned char>(words[i]);
        }
        sum->crc = static_cast<uint32_t>(crc32(sum->crc, bytes, static_cast<uInt>(2 * n)));
        if (ctx != nullptr) EVP_DigestUpdate(ctx, bytes, 2 * n);
        words += n;
        count -= n;
    }
}

void finish_checksum(JobChecksum *sum) {
    // A sum that never took words is started here, which gives the values of no data, a CRC of
    // 00000000 among them.
    EVP_MD_CTX *ctx = context(sum);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    sum->sha_hex.clear();
    if (ctx != nullptr && EVP_DigestFinal_ex(ctx, digest, &length) == 1) {
        // Room for two digits and the terminator; the 32 bytes of a SHA-256 become 64 digits.
        char hex[3];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", digest[i]);
            sum->sha_hex += hex;
        }
    }
    char crc[9];
    // Leading zeros are kept, so 0x1F becomes 0000001f and the text always has eight digits.
    std::snprintf(crc, sizeof crc, "%08x", sum->crc);
    sum->crc_hex = crc;
    sum->finished = true;
    // With the pointer cleared, the finished struct can be returned and stored by value without
    // two owners of one context. More words must not be added after this, as they would begin new
    // sums.
    drop_checksum(sum);
}

void drop_checksum(JobChecksum *sum) {
    // Freeing a null context does nothing, so sums that never started or are already finished may
    // be dropped too.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(sum->sha));
    sum->sha = nullptr;
}

void print_checksum(const JobChecksum &sum) {
    print_result("crc32: %s\n", sum.crc_hex.c_str());
    // Without a digest (the library could not make one) the line says so
    // rather than print a value that would match nothing.
    print_result("sha256: %s\n", sum.sha_hex.empty() ? "no disponible" : sum.sha_hex.c_str());
    job_result()["crc32"] = sum.crc_hex;
    job_result()["sha256"] = sum.sha_hex.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(sum.sha_hex);
}

JobChecksum checksum_of_words(const uint16_t *words, size_t count) {
    JobChecksum sum;
    add_checksum_words(&sum, words, count);
    finish_checksum(&sum);
    return sum;
}
