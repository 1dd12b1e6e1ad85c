#include <cctype>

#include "journal/sql_connection.h"

namespace qvcal::journal {

bool IsPostgresUrl(const std::string& Where) {
  return Where.rfind("postgresql://", 0) == 0 || Where.rfind("postgres://", 0) == 0;
}

namespace {

// The URL with its password replaced by "***" (Drop false) or left out with its separator.
std::string UrlPasswordHidden(const std::string& Url, bool Drop) {
  const size_t scheme = Url.find("://");
  if (scheme == std::string::npos) return Url;
  const size_t hostStart = scheme + 3;
  std::string out = Url.substr(0, hostStart);
  // The authority ends at the path or the query; its user information at its last '@'.
  size_t authorityEnd = Url.find_first_of("/?", hostStart);
  if (authorityEnd == std::string::npos) authorityEnd = Url.size();
  const std::string authority = Url.substr(hostStart, authorityEnd - hostStart);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string user = authority.substr(0, at);
    const size_t colon = user.find(':');
    out += colon == std::string::npos ? user : user.substr(0, colon) + (Drop ? "" : ":***");
    out += authority.substr(at);
  } else {
    out += authority;
  }
  const size_t query = Url.find('?', authorityEnd);
  out += Url.substr(authorityEnd, (query == std::string::npos ? Url.size() : query) - authorityEnd);
  if (query == std::string::npos) return out;
  // Each parameter as it stands, but the value of password=.
  size_t at2 = query;
  bool first = true;  // the next parameter kept opens the query with '?'
  while (at2 < Url.size()) {
    const size_t end = Url.find('&', at2 + 1);
    const std::string part = Url.substr(at2, (end == std::string::npos ? Url.size() : end) - at2);
    std::string key = part.substr(
        1, part.find('=') == std::string::npos ? std::string::npos : part.find('=') - 1);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool password = key == "password" && part.find('=') != std::string::npos;
    if (!password) {
      out += (first ? "?" : "&") + part.substr(1);
      first = false;
    } else if (!Drop) {
      out += (first ? "?" : "&") + part.substr(1, part.find('=')) + "***";
      first = false;
    }
    if (end == std::string::npos) break;
    at2 = end;
  }
  return out;
}

}  // namespace

std::string UrlWithoutPassword(const std::string& Url) {
  return UrlPasswordHidden(Url, false);
}

std::string UrlDroppingPassword(const std::string& Url) {
  return UrlPasswordHidden(Url, true);
}

}  // namespace qvcal::journal
