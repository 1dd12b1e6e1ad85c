// A PostgreSQL server of the tests' own: initdb and pg_ctl (Debian's postgresql-15) in a
// temporary folder, on a free local port, as an unprivileged user when the tests run as root
// (the server refuses root), stopped and removed at the end. POSIX only.
#pragma once

#include <string>

namespace qvcal::journal::test {

class TPostgresServer {
 public:
  // The one server of this test program, started on first use; null (Why says why) when the
  // server's programs are not installed or it does not start.
  static TPostgresServer* Shared(std::string* Why);
  ~TPostgresServer();

  // A new empty database on it, as a postgresql:// URL.
  std::string NewDatabase();
  bool Stop();
  bool Start();
  int Port() const { return PortNumber; }

 private:
  TPostgresServer() = default;
  bool Init(std::string& Why);
  int Command(const std::string& Line) const;

  std::string Dir;
  std::string RunAs;  // prefix that runs a command as the server's user ("" not root)
  int PortNumber = 0;
  int Databases = 0;
};

}  // namespace qvcal::journal::test
