/*
 * Links qvctl's commands to the calibration journal: it builds and appends the record of a command
 * that changes a table, and runs the journal, history and instrument commands that read or extend
 * it. PrepareRunContext fills a context kept in a function-local static, and BeginRecord copies
 * that context into each record, so PrepareRunContext has to run first. Reads go through
 * ReadJournalForCommand or OpenStoreForCommand, which print the store's warnings on standard error
 * and turn its exceptions into TCliError(kExitUsage). FindRecord serves restore: it checks that
 * the chosen record's image, or its "before" image, has the full size of its family's table.
 */
#include "cli/journal_commands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "cal/run_context.h"
#include "cal/trr_file.h"
#include "certificate/certificate_settings.h"
#include "cli/cli_error.h"
#include "cli/device_session.h"
#include "journal/history.h"
#include "journal/journal_file.h"
#include "journal/record_store.h"

namespace qvcal::cli {

namespace {

// Gives a string value as it is, any other value (number, bool, object) as its JSON dump, and
// empty text when the key is absent; a family of 2, for example, gives "2".
std::string Text(const journal::TJson& Record, const char* Key) {
  const auto it = Record.find(Key);
  if (it == Record.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// The context of this run (PrepareRunContext), put into each record BeginRecord makes.
journal::TJson& RunContext() {
  // One context per process: PrepareRunContext writes it and BeginRecord reads it, and it stays
  // null until a preparation succeeds.
  static journal::TJson context;
  return context;
}

// Quotes the value only when it holds a comma, quote, CR or LF, and doubles each inner quote, so
// a"b,c becomes "a""b,c".
std::string CsvField(const std::string& Value) {
  if (Value.find_first_of(",\"\r\n") == std::string::npos) return Value;
  std::string out = "\"";
  for (const char c : Value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Takes the first of "checksum" or "crc" that holds a non-negative integer (-1 stands for a
// missing field), keeps its low 16 bits and prints four upper-case hex digits, so 4660 gives
// "1234"; the 8-byte buffer holds those digits and the terminator.
std::string CheckText(const journal::TJson& R) {
  for (const char* key : {"checksum", "crc"}) {
    const int64_t v = journal::IntField(R, key, -1);
    if (v >= 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(v & 0xFFFF));
      return hex;
    }
  }
  return "";
}

// Unlike an append, which only warns, a store that cannot be opened here ends the command with
// kExitUsage; warnings raised while opening are printed and do not stop it.
std::unique_ptr<journal::TRecordStore> OpenStoreForCommand(TConsole& Con) {
  const journal::TJournalLocation loc = journal::JournalLocation();
  if (loc.Off) throw TCliError(kExitUsage, "the journal is off (QVCAL_DB=off)");
  try {
    std::vector<std::string> warnings;
    auto store = journal::OpenJournal(loc, &warnings);
    for (const auto& w : warnings) Con.Error("warning: " + w);
    return store;
  } catch (const std::exception& e) {
    throw TCliError(kExitUsage, e.what());
  }
}

}  // namespace

// Write, calibrate, load and restore count for either family; erase counts only for family 1, and
// zero only when correcting on family 2; zero set and reset and every other command do not.
bool ReplacesTable(const TCliOptions& Opt, int Family) {
  switch (Opt.Command) {
    case TCommand::Write:
    case TCommand::Calibrate:
    case TCommand::Load:
    case TCommand::Restore:
      return true;
    // Only the first family erases, and only the second corrects its zero (by rewriting its
    // table); the other family is refused without touching the transmitter.
    case TCommand::Erase:
      return Family == 1;
    case TCommand::Zero:
      return Opt.Zero == TZeroAction::Correct && Family == 2;
    default:
      return false;
  }
}

// The zero action is spelled out in the operation, and the zero code is kept only when one was
// given. The identification is read from the transmitter through the session here, so the record
// shows the transmitter as it is when the record begins.
journal::TJournalRecord BeginRecord(const TCliOptions& Opt, TDeviceSession& Session) {
  journal::TJournalRecord rec;
  rec.Program = "qvctl";
  switch (Opt.Command) {
    case TCommand::Zero:
      rec.Operation = Opt.Zero == TZeroAction::Set     ? "zero set"
                      : Opt.Zero == TZeroAction::Reset ? "zero reset"
                                                       : "zero correct";
      if (Opt.ZeroCode) rec.ZeroCode = static_cast<int32_t>(*Opt.ZeroCode);
      break;
    default:
      rec.Operation = Opt.CommandName;
      break;
  }
  rec.Port = Session.PortPath();
  rec.Identity = {Opt.Serial, Opt.Model, Opt.Customer, Opt.OperatorName};
  // Null when PrepareRunContext was not run, found the journal off, or failed.
  rec.Context = RunContext();
  rec.Family = Session.Family();
  const cal::TIdentity identity = Session.Transmitter()->ReadIdentity();
  rec.Ident = identity.Ident;
  rec.Mode = identity.Mode;
  // Only the first family has a range that a table is built for.
  if (rec.Family == 1 && (Opt.Command == TCommand::Write || Opt.Command == TCommand::Calibrate ||
                          Opt.Command == TCommand::Verify)) {
    rec.Mode24 = Opt.Mode24;
  }
  return rec;
}

void AppendToJournal(const journal::TJournalRecord& Record, TConsole& Con) {
  if (Record.Appended) return;  // by the write sequence, which records its own outcome
  // An empty error text means the record was appended.
  const std::string error = journal::AppendRecord(Record);
  if (!error.empty()) Con.Error("warning: " + error + "; the operation is not recorded");
}

journal::TJournalContents ReadJournalForCommand(TConsole& Con, std::string& Path) {
  const journal::TJournalLocation loc = journal::JournalLocation();
  if (loc.Off) throw TCliError(kExitUsage, "the journal is off (QVCAL_DB=off)");
  // For a Postgres URL the password is taken out, so messages naming Path do not show it; Path is
  // set before the read, so it is filled even when the read then throws.
  Path = journal::IsPostgresUrl(loc.Path) ? journal::UrlWithoutPassword(loc.Path) : loc.Path;
  journal::TJournalContents contents;
  try {
    contents = journal::ReadJournal(loc);
  } catch (const std::exception& e) {
    throw TCliError(kExitUsage, e.what());
  }
  for (const auto& w : contents.Warnings) Con.Error("warning: " + w);
  return contents;
}

void PrepareRunContext(const TCliOptions& Opt, TConsole& Con) {
  // Cleared first, so a run with the journal off, or one that throws below, keeps no context from
  // an earlier call.
  RunContext() = nullptr;
  if (journal::JournalLocation().Off) return;
  cal::TRunContextInput input;
  // Today takes the first ten characters of UtcTimeNow's text.
  input.Today = journal::UtcTimeNow().substr(0, 10);
  input.AllowOverdue = Opt.AllowOverdue;
  input.OperatorName = Opt.OperatorName;
  input.Figures = {Opt.File,   Opt.Cycles,         Opt.TolerancePct,    Opt.Readings,
                   Opt.Spread, Opt.SettleTimeoutS, Opt.SteadyIntervalMs};
  input.Conditions = {Opt.TemperatureC, Opt.HumidityPct};
  input.InstrumentsFile = certificate::InstrumentsPath();
  cal::TRunContext run;
  try {
    auto store = journal::OpenJournal(journal::JournalLocation());
    run = cal::BuildRunContext(*store, input);
  } catch (const std::exception& e) {
    throw TCliError(kExitUsage, e.what());
  }
  if (run.Refused) {
    // The refusal names only the first overdue reference; with --allow-overdue each one is warned
    // about below instead.
    throw TCliError(kExitUsage, cal::OverdueText(run.Overdue.front()) +
                                    ": its calibration has expired; nothing was done "
                                    "(--allow-overdue goes on, and the record says so)");
  }
  for (const cal::TOverdueReference& r : run.Overdue) {
    Con.Error("warning: " + cal::OverdueText(r) + "; going on as --allow-overdue asks (recorded)");
  }
  // Set only once the context was built without refusal.
  RunContext() = run.Context;
}

void RunJournal(const TCliOptions& Opt, TConsole& Con) {
  // --check is handled before every other option and ignores --last, --json and --export; a broken
  // chain ends with kExitRefused, naming the sequence number, id and reason.
  if (Opt.CheckChain) {
    const auto store = OpenStoreForCommand(Con);
    const journal::TChainCheck check = store->Check();
    if (!check.Intact) {
      throw TCliError(kExitRefused, "record " + std::to_string(check.BrokenSeq) + " (" +
                                        check.BrokenId + ") of " + store->Where() +
                                        " is broken: " + check.Why);
    }
    Con.Print("chain intact: " + std::to_string(check.Records) + " records in " + store->Where());
    return;
  }
  std::string path;
  const journal::TJournalContents contents = ReadJournalForCommand(Con, path);
  // Both exports write every record and ignore --last and --json. The "replace" handler swaps
  // invalid UTF-8 for a replacement character instead of throwing.
  if (Opt.Export == "jsonl") {
    for (const auto& r : contents.Records) {
      Con.Print(r.dump(-1, ' ', false, journal::TJson::error_handler_t::replace));
    }
    return;
  }
  if (Opt.Export == "csv") {
    // The family column is printed as an integer through IntField, and the other columns as text;
    // the check column comes last, from CheckText.
    static const char* kColumns[] = {"id",        "time",     "operation", "outcome", "serial",
                                     "model",     "customer", "operator",  "family",  "port",
                                     "completes", "readback", "message"};
    std::string head;
    for (const char* c : kColumns) head += std::string(head.empty() ? "" : ",") + c;
    Con.Print(head + ",check");
    for (const auto& r : contents.Records) {
      std::string line;
      for (const char* c : kColumns) {
        const std::string value = std::string(c) == "family"
                                      ? std::to_string(journal::IntField(r, "family"))
                                      : journal::TextField(r, c);
        line += std::string(line.empty() ? "" : ",") + CsvField(value);
      }
      Con.Print(line + "," + CheckText(r));
    }
    return;
  }
  // Gathers the ids that later records name in "completes", so that a "started" record nobody
  // completes is shown as one that may have changed the table.
  std::set<std::string> completed;
  for (const auto& r : contents.Records) {
    const std::string started = journal::TextField(r, "completes");
    if (!started.empty()) completed.insert(started);
  }
  // --last N starts N records from the end; with 10 records and --last 3, first is 7 and records
  // 7, 8 and 9 are shown. An N at least as large as the journal shows all of it.
  size_t first = 0;
  if (Opt.Last && static_cast<size_t>(*Opt.Last) < contents.Records.size()) {
    first = contents.Records.size() - static_cast<size_t>(*Opt.Last);
  }
  for (size_t i = first; i < contents.Records.size(); ++i) {
    const journal::TJson& r = contents.Records[i];
    if (Opt.Json) {
      Con.Print(r.dump(-1, ' ', false, journal::TJson::error_handler_t::replace));
      continue;
    }
    std::string who = "family " + Text(r, "family");
    // Records without "ident" fall back to "mode".
    const std::string ident = Text(r, r.contains("ident") ? "ident" : "mode");
    if (!ident.empty()) who += " " + PrintableText(ident);
    if (const std::string serial = journal::TextField(r, "serial"); !serial.empty()) {
      who += " serial " + PrintableText(serial);
    }
    std::string outcome = Text(r, "outcome");
    if (outcome == "started" && !completed.count(journal::TextField(r, "id"))) {
      outcome = "started, not completed: the table may have changed";
    }
    if (r.contains("message")) outcome += " (" + Text(r, "message") + ")";
    if (r.contains("readback")) outcome += ", read-back " + Text(r, "readback");
    if (const auto v = r.find("verification"); v != r.end() && v->is_object()) {
      const auto pass = v->find("pass");
      // Only a boolean true counts as a pass; a missing or non-boolean "pass" prints FAIL.
      const bool passed = pass != v->end() && pass->is_boolean() && pass->get<bool>();
      outcome += ", " + Text(*v, "run") + " " + (passed ? "pass" : "FAIL");
    }
    Con.Print(Text(r, "id") + "  " + Text(r, "time") + "  " + Text(r, "operation") + "  " + who +
              "  " + Text(r, "port") + "  " + outcome);
  }
}

void RunHistory(const TCliOptions& Opt, TConsole& Con) {
  const auto store = OpenStoreForCommand(Con);
  std::vector<journal::TJson> records;
  try {
    // The store gives the records of Opt.Serial, and TransmitterHistory turns them into entries,
    // each with an optional Drift against an earlier record.
    records = store->Records(Opt.Serial);
  } catch (const std::exception& e) {
    throw TCliError(kExitUsage, e.what());
  }
  const auto history = journal::TransmitterHistory(records);
  if (Opt.Json) {
    Con.Print(journal::HistoryJson(Opt.Serial, history)
                  .dump(-1, ' ', false, journal::TJson::error_handler_t::replace));
    return;
  }
  // The message is only for text output; with --json an empty history still goes to HistoryJson.
  if (history.empty()) {
    Con.Print("no records of transmitter " + PrintableText(Opt.Serial));
    return;
  }
  for (const auto& e : history) {
    const journal::TJson& r = e.Record;
    std::string line = journal::TextField(r, "time") + "  " + journal::TextField(r, "id") + "  " +
                       journal::TextField(r, "operation") + "  " + journal::TextField(r, "outcome");
    if (const auto v = r.find("verification"); v != r.end() && v->is_object()) {
      const auto pass = v->find("pass");
      line += "  " + journal::TextField(*v, "run") + " " +
              (pass != v->end() && pass->is_boolean() && pass->get<bool>() ? "pass" : "FAIL");
      const auto largest = v->find("largest_error_pct");
      if (largest != v->end() && largest->is_number()) {
        line += ", largest error " + largest->dump() + " %";
      }
    }
    if (!e.Drift.is_null()) {
      line += ", drift since " + journal::TextField(e.Drift, "against") + ": at most " +
              e.Drift["largest_drift_pct"].dump() + " % of span";
    }
    // The whole line goes through PrintableText, so text fields taken from the journal are passed
    // through it before they are printed.
    Con.Print(PrintableText(line));
  }
}

// Any action other than add or import lists the register. Only TStoreError is turned into
// kExitUsage; other exceptions pass through.
void RunInstrument(const TCliOptions& Opt, TConsole& Con) {
  const auto store = OpenStoreForCommand(Con);
  try {
    if (Opt.InstrumentAction == "add") {
      journal::TInstrument i;
      i.Name = Opt.InstrumentName;
      i.Kind = Opt.Kind;
      i.Model = Opt.Model;
      i.Serial = Opt.Serial;
      i.Certificate = Opt.Certificate;
      i.Issuer = Opt.Issuer;
      i.Due = Opt.Due;
      // Re-adding a name that is already registered keeps its Details, so the fields given on the
      // command line update it without losing them.
      if (const auto known = store->Instrument(i.Name)) i.Details = known->Details;
      store->PutInstrument(i);
      return;
    }
    if (Opt.InstrumentAction == "import") {
      // For import, InstrumentName holds the path of the file that is read.
      const int n = cal::ImportInstrumentsFile(*store, Opt.InstrumentName);
      Con.Print(std::to_string(n) + " instruments from " + Opt.InstrumentName);
      return;
    }
    for (const auto& i : store->Instruments()) {
      if (Opt.Json) {
        Con.Print(
            cal::InstrumentJson(i).dump(-1, ' ', false, journal::TJson::error_handler_t::replace));
        continue;
      }
      Con.Print(PrintableText(i.Name + "  " + i.Kind + "  " + i.Model + "  serial " + i.Serial +
                              "  certificate " + i.Certificate + " (" + i.Issuer + ")  due " +
                              i.Due));
    }
  } catch (const journal::TStoreError& e) {
    throw TCliError(kExitUsage, e.what());
  }
}

// The first record with the id is used. It counts as whole only for family 1 or 2 with an image of
// exactly that family's table size, so an unknown family is refused too. With Before, the image
// that is checked comes from the "before" object, but the whole record is returned.
journal::TJson FindRecord(const std::string& Id, bool Before, TConsole& Con) {
  std::string path;
  const journal::TJournalContents contents = ReadJournalForCommand(Con, path);
  for (const auto& r : contents.Records) {
    if (Text(r, "id") != Id) continue;
    const int family = static_cast<int>(journal::IntField(r, "family"));
    const size_t size = journal::ImageOfRecord(Before ? journal::BeforeOfRecord(r) : r).size();
    const bool whole =
        (family == 1 || family == 2) && size == cal::TableFileKindOf(family).ImageSize;
    if (!whole) {
      throw TCliError(kExitUsage, "journal record " + Id +
                                      (Before ? " holds no whole table read before it"
                                              : " holds no whole table to restore"));
    }
    return r;
  }
  throw TCliError(kExitUsage, "no journal record " + Id + " in " + path);
}

}  // namespace qvcal::cli
