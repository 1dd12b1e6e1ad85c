#include "tests/journal/postgres_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "journal/sql_connection.h"

namespace qvcal::journal::test {

namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

// A port nobody listens on now: the system's pick for a socket bound to port 0.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace

TPostgresServer* TPostgresServer::Shared(std::string* Why) {
  static std::string why;
  static std::unique_ptr<TPostgresServer> server = [] {
    std::unique_ptr<TPostgresServer> s(new TPostgresServer());
    if (!s->Init(why)) s.reset();
    return s;
  }();
  if (Why) *Why = why;
  return server.get();
}

int TPostgresServer::Command(const std::string& Line) const {
  return std::system((RunAs + Line + " >>" + Dir + "/commands.log 2>&1").c_str());
}

bool TPostgresServer::Init(std::string& Why) {
  if (!std::filesystem::exists(kBin + "initdb")) {
    Why = "PostgreSQL 15 is not installed (" + kBin + "initdb)";
    return false;
  }
  char tmpl[] = "/tmp/qvcal-pg-XXXXXX";
  if (!mkdtemp(tmpl)) {
    Why = "no temporary folder";
    return false;
  }
  Dir = tmpl;
  if (geteuid() == 0) {
    // The server refuses to run as root: its folder goes to nobody, who runs it.
    std::system(("chown nobody:nogroup " + Dir).c_str());
    RunAs = "runuser -u nobody -- ";
  }
  if (Command(kBin + "initdb -D " + Dir + "/data -U qvcal --auth=trust -E UTF8 --no-sync") != 0) {
    Why = "initdb failed (see " + Dir + "/commands.log)";
    return false;
  }
  if (!Start()) {
    Why = "the server did not start (see " + Dir + "/commands.log)";
    return false;
  }
  return true;
}

bool TPostgresServer::Start() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The port is taken again when the one picked was grabbed meanwhile.
    if (PortNumber == 0 || attempt > 0) PortNumber = FreePort();
    const std::string options = "-p " + std::to_string(PortNumber) + " -k " + Dir +
                                " -c listen_addresses=127.0.0.1 -c fsync=off";
    if (Command(kBin + "pg_ctl -D " + Dir + "/data -l " + Dir + "/server.log -w -t 30 -o '" +
                options + "' start") == 0) {
      return true;
    }
  }
  return false;
}

bool TPostgresServer::Stop() {
  return Command(kBin + "pg_ctl -D " + Dir + "/data -m fast -w stop") == 0;
}

TPostgresServer::~TPostgresServer() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(Dir, ignored);
}

std::string TPostgresServer::NewDatabase() {
  const std::string base = "postgresql://qvcal@127.0.0.1:" + std::to_string(PortNumber) + "/";
  const std::string name = "records" + std::to_string(++Databases);
  OpenPostgres(base + "postgres")->Run("CREATE DATABASE " + name);
  return base + name;
}

}  // namespace qvcal::journal::test
