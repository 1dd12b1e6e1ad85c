/*
 * Computes the SHA-256 digest of a byte string and returns it as lower-case hex. It uses CNG
 * (BCrypt) on Windows and OpenSSL's EVP_Digest elsewhere. Any failure on either path throws
 * std::runtime_error instead of returning a digest.
 */
#include "journal/record_hash.h"

#include <array>
#include <stdexcept>

#ifdef _WIN32
// bcrypt.h needs the types windows.h declares: keep this order.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <openssl/evp.h>
#endif

namespace qvcal::journal {

namespace {

// Each byte becomes two characters, high nibble first: 0xA5 gives "a5", so the 32-byte digest
// gives 64 characters.
std::string Hex(const unsigned char* Bytes, size_t Size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(Size * 2);
  for (size_t i = 0; i < Size; ++i) {
    out += kDigits[Bytes[i] >> 4];
    out += kDigits[Bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string Sha256Hex(std::string_view Bytes) {
  std::array<unsigned char, 32> digest{};
#ifdef _WIN32
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Each step runs only if every earlier one succeeded. Both handles are released below whether or
  // not the steps succeeded, and only then is a failure thrown, so no handle is left open.
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
  ok = ok && BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
  ok = ok && BCRYPT_SUCCESS(
                 BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(Bytes.data())),
                                static_cast<ULONG>(Bytes.size()), 0));
  ok = ok &&
       BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  if (hash) BCryptDestroyHash(hash);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) throw std::runtime_error("SHA-256 is not available");
#else
  unsigned int size = 0;
  // EVP_Digest returns 1 on success and writes the digest's length into size; a length other than
  // 32 counts as failure too.
  if (EVP_Digest(Bytes.data(), Bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    throw std::runtime_error("SHA-256 is not available");
  }
#endif
  return Hex(digest.data(), digest.size());
}

}  // namespace qvcal::journal
