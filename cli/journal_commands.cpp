#include "cli/journal_commands.h"

#include <stdexcept>

#include "cli/cli_error.h"
#include "cli/device_session.h"
#include "journal/journal_file.h"
#include "qv2/qv2_dev.h"
#include "qv2/qv2_table.h"
#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_table.h"

namespace qvcal::cli {

namespace {

std::string Text(const journal::TJson& Record, const char* Key) {
  const auto it = Record.find(Key);
  if (it == Record.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

}  // namespace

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
  rec.Family = Session.Family();
  if (rec.Family == 1) {
    rec.Ident = Session.Dev2()->ReadIdent();
    if (Opt.Command == TCommand::Write || Opt.Command == TCommand::Calibrate ||
        Opt.Command == TCommand::Verify) {
      rec.Mode24 = Opt.Mode24;
    }
  } else {
    rec.Mode = Session.Dev2_1()->ReadModeName();
  }
  return rec;
}

void AppendToJournal(const journal::TJournalRecord& Record, TConsole& Con) {
  if (Record.Appended) return;  // by the write sequence, which records its own outcome
  const std::string error = journal::AppendRecord(Record);
  if (!error.empty()) Con.Error("warning: " + error + "; the operation is not recorded");
}

journal::TJournalContents ReadJournalForCommand(TConsole& Con, std::string& Path) {
  const journal::TJournalLocation loc = journal::JournalLocation();
  if (loc.Off) throw TCliError(kExitUsage, "the journal is off (QVCAL_DB=off)");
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

void RunJournal(const TCliOptions& Opt, TConsole& Con) {
  std::string path;
  const journal::TJournalContents contents = ReadJournalForCommand(Con, path);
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
    const std::string ident = Text(r, r.contains("ident") ? "ident" : "mode");
    if (!ident.empty()) who += " " + PrintableText(ident);
    std::string outcome = Text(r, "outcome");
    if (r.contains("message")) outcome += " (" + Text(r, "message") + ")";
    if (r.contains("readback")) outcome += ", read-back " + Text(r, "readback");
    if (const auto v = r.find("verification"); v != r.end() && v->is_object()) {
      const auto pass = v->find("pass");
      const bool passed = pass != v->end() && pass->is_boolean() && pass->get<bool>();
      outcome += ", " + Text(*v, "run") + " " + (passed ? "pass" : "FAIL");
    }
    Con.Print(Text(r, "id") + "  " + Text(r, "time") + "  " + Text(r, "operation") + "  " + who +
              "  " + Text(r, "port") + "  " + outcome);
  }
}

journal::TJson FindRecord(const std::string& Id, bool Before, TConsole& Con) {
  std::string path;
  const journal::TJournalContents contents = ReadJournalForCommand(Con, path);
  for (const auto& r : contents.Records) {
    if (Text(r, "id") != Id) continue;
    const int family = r.value("family", 0);
    const size_t size =
        journal::ImageOfRecord(Before ? journal::BeforeOfRecord(r) : r).size();
    const size_t wanted = family == 1   ? static_cast<size_t>(qv2::kTableImageSize)
                          : family == 2 ? static_cast<size_t>(qv2_1::kTableImageBytes)
                                        : 0;
    if (wanted == 0 || size != wanted) {
      throw TCliError(kExitUsage, "journal record " + Id +
                                      (Before ? " holds no whole table read before it"
                                              : " holds no whole table to restore"));
    }
    return r;
  }
  throw TCliError(kExitUsage, "no journal record " + Id + " in " + path);
}

}  // namespace qvcal::cli
