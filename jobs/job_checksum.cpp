/*
 * Feeds flash words, as bytes, to a CRC-32 and a SHA-256 side by side. Words may be added in
 * several calls; finish_checksum then makes the hex text that print_checksum needs, or
 * drop_checksum abandons the sums. The struct holds its context by a bare pointer, so copy it only
 * once finished or dropped.
 */
#include "jobs/job_checksum.h"
#include "jobs/job_result.h"

#include <zlib.h>

#include <cstdio>

#include "host/sha256.h"
#include "prompt/script_print.h"

namespace {

Sha256 *context(JobChecksum *sum) {
    // A null context marks a new sum, so words added after a finish start again from nothing.
    if (sum->sha == nullptr) {
        sum->sha = sha256_begin();
        sum->crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    }
    return static_cast<Sha256 *>(sum->sha);
}

} // namespace

void add_checksum_words(JobChecksum *sum, const uint16_t *words, size_t count) {
    Sha256 *ctx = context(sum);
    unsigned char bytes[2048];
    while (count > 0) {
        // At most 1024 words fit the buffer: 2500 go as 1024, 1024 and 452.
        size_t n = count < sizeof bytes / 2 ? count : sizeof bytes / 2;
        for (size_t i = 0; i < n; ++i) {
            // Shifting gives the same bytes on any host: 0x22DA becomes 22 DA.
            bytes[2 * i] = static_cast<unsigned char>(words[i] >> 8);
            bytes[2 * i + 1] = static_cast<unsigned char>(words[i]);
        }
        sum->crc = static_cast<uint32_t>(crc32(sum->crc, bytes, static_cast<uInt>(2 * n)));
        sha256_add(ctx, bytes, 2 * n);
        words += n;
        count -= n;
    }
}

void finish_checksum(JobChecksum *sum) {
    Sha256 *ctx = context(sum);
    unsigned char digest[SHA256_BYTES];
    sum->sha = nullptr; // freed by the finish, whatever it gives
    sum->sha_hex.clear();
    // On failure sha_hex stays empty, which print_checksum takes as no digest; the CRC is still
    // given.
    if (sha256_finish(ctx, digest)) {
        char hex[3];
        for (size_t i = 0; i < SHA256_BYTES; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", digest[i]);
            sum->sha_hex += hex;
        }
    }
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", sum->crc);
    sum->crc_hex = crc;
    sum->finished = true;
    drop_checksum(sum);
}

void drop_checksum(JobChecksum *sum) {
    sha256_drop(static_cast<Sha256 *>(sum->sha));
    sum->sha = nullptr;
}

void print_checksum(const JobChecksum &sum) {
    print_result("crc32: %s\n", sum.crc_hex.c_str());
    // Without a digest (the library could not make one) the line says so
    // rather than print a value that would match nothing.
    print_result("sha256: %s\n", sum.sha_hex.empty() ? "no disponible" : sum.sha_hex.c_str());
    job_result()["crc32"] = sum.crc_hex;
    // The field stays present without a digest, as JSON null.
    job_result()["sha256"] = sum.sha_hex.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(sum.sha_hex);
}

JobChecksum checksum_of_words(const uint16_t *words, size_t count) {
    JobChecksum sum;
    add_checksum_words(&sum, words, count);
    finish_checksum(&sum);
    return sum;
}
