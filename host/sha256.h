#pragma once
#include <cstddef>

// A SHA-256 digest under way, from the system's own library (OpenSSL's
// libcrypto on Linux, CNG's bcrypt on Windows).
struct Sha256;

constexpr size_t SHA256_BYTES = 32;

// A new digest, or nullptr when the library cannot make one.
Sha256 *sha256_begin();
void sha256_add(Sha256 *sha, const void *bytes, size_t length);
// Writes the digest and frees sha; false (digest untouched) when the
// library failed. nullptr: false.
bool sha256_finish(Sha256 *sha, unsigned char digest[SHA256_BYTES]);
// Frees a digest that will not be finished; nullptr: nothing.
void sha256_drop(Sha256 *sha);
