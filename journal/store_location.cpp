#include <regex>

#include "journal/sql_connection.h"

namespace qvcal::journal {

bool IsPostgresUrl(const std::string& Where) {
  return Where.rfind("postgresql://", 0) == 0 || Where.rfind("postgres://", 0) == 0;
}

std::string UrlWithoutPassword(const std::string& Url) {
  // user:password@host  and  ?password=...&  or  &password=...
  static const std::regex kUserInfo(R"(^(postgres(?:ql)?://[^:/@?]*):[^@/?]*@)");
  static const std::regex kParameter(R"(([?&]password=)[^&]*)", std::regex::icase);
  std::string out = std::regex_replace(Url, kUserInfo, "$1:***@");
  return std::regex_replace(out, kParameter, "$1***");
}

}  // namespace qvcal::journal
