// SHA-256 for the records' chain: OpenSSL's libcrypto on Linux, the system's CNG (BCrypt) on
// Windows, which needs no library built for MinGW. Both give the same digest for the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace qvcal::journal {

// The digest in lower-case hex (64 characters).
std::string Sha256Hex(std::string_view Bytes);

}  // namespace qvcal::journal
