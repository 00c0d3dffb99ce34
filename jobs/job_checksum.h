#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The CRC-32 (zlib's, as in zip and gzip) and the SHA-256 of flash words as
// a raw image stores them, high byte first, so that a dump or an image file
// can be checked with crc32 or sha256sum without another tool.
struct JobChecksum {
    uint32_t crc = 0;
    void *sha = nullptr; // the digest context, made at the first words
    bool finished = false;
    std::string crc_hex, sha_hex; // lowercase, filled by finish_checksum
};

void add_checksum_words(JobChecksum *sum, const uint16_t *words, size_t count);
// Ends the sums (none added: those of no data) and frees the context.
void finish_checksum(JobChecksum *sum);
// Frees the context of sums that will not be finished.
void drop_checksum(JobChecksum *sum);

// "crc32: ..." and "sha256: ..." as results of the job.
void print_checksum(const JobChecksum &sum);

// The sums of count words at once.
JobChecksum checksum_of_words(const uint16_t *words, size_t count);
