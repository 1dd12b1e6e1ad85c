// The seam between the record store and a database: one connection that runs parameterised
// statements. The store's schema and every query are written once, in SQL both back ends read
// ($1, $2 ... parameters, TEXT and BIGINT columns); a back end only carries the statements to
// its database (sqlite_connection.h, postgres_connection.h).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvcal::journal {

// What a store reports when its database cannot be opened, read or written. The message says
// where (never a password) and why.
class TStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TSqlValue = std::optional<std::string>;  // nullopt: SQL NULL
using TSqlRow = std::vector<TSqlValue>;

class TSqlConnection {
 public:
  virtual ~TSqlConnection() = default;
  // Runs one statement with text parameters ($1 is Params[0]); returns its rows as text.
  // Throws TStoreError.
  virtual std::vector<TSqlRow> Run(const std::string& Sql,
                                   const std::vector<TSqlValue>& Params = {}) = 0;
  // A transaction during which no other writer of the same database writes (SQLite: BEGIN
  // IMMEDIATE; PostgreSQL: an exclusive transaction-level advisory lock), so that a chain of
  // records gains one link at a time whoever writes.
  virtual void BeginWrite() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // The schema's version (SQLite: PRAGMA user_version; PostgreSQL: a row of qv_meta).
  virtual int SchemaVersion() = 0;
  virtual void SetSchemaVersion(int Version) = 0;
  // Where the database is, printable: a file path, or the URL without its password.
  virtual std::string Where() const = 0;
};

// Commits at Commit(), rolls back when left early (an exception).
class TWriteTransaction {
 public:
  explicit TWriteTransaction(TSqlConnection& Connection) : Db(Connection) { Db.BeginWrite(); }
  ~TWriteTransaction() {
    if (!Done) Db.Rollback();
  }
  TWriteTransaction(const TWriteTransaction&) = delete;
  TWriteTransaction& operator=(const TWriteTransaction&) = delete;
  void Commit() {
    Db.Commit();
    Done = true;
  }

 private:
  TSqlConnection& Db;
  bool Done = false;
};

std::unique_ptr<TSqlConnection> OpenSqlite(const std::string& Path);
// Url: "postgresql://..." or "postgres://..." as libpq reads it.
std::unique_ptr<TSqlConnection> OpenPostgres(const std::string& Url);

// The URL with its password (user:PASSWORD@ or password=...) replaced by "***".
std::string UrlWithoutPassword(const std::string& Url);
// The URL with its password left out altogether (what may be kept in a settings file: libpq
// then takes the password from its password file or its environment).
std::string UrlDroppingPassword(const std::string& Url);
bool IsPostgresUrl(const std::string& Where);

}  // namespace qvcal::journal
