// Table transfers with a transmitter: write (the window's "Загрузить таблицу" for the rows of a
// file), save, load and restore. Every change goes through the calibration core's one write
// sequence (cal/table_write.h); this file only maps its outcome onto qvctl's output.
#include "cli/table_commands.h"

#include "cal/cal_error.h"
#include "cal/restore_source.h"
#include "cal/table_build.h"
#include "cal/table_write.h"
#include "cal/transmitter.h"
#include "cal/trr_file.h"
#include "cli/cli_error.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "journal/journal_record.h"
#include "qv2/qv2_dev.h"
#include "qv2/qv2_table_file.h"
#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_table_file.h"

namespace qvcal::cli {

namespace {

constexpr int kProgressMax = 15;

TProgressEvent ProgressTo(TConsole& Con) {
  return [&Con](int Value) { Con.Progress(Value, kProgressMax); };
}

int StatusOf(cal::TCalFailure Failure) {
  switch (Failure) {
    case cal::TCalFailure::BadInput:
      return kExitUsage;
    case cal::TCalFailure::NoTransmitter:
      return kExitNoDevice;
    case cal::TCalFailure::Refused:
      break;
  }
  return kExitRefused;
}

cal::TTableChangeOptions OptionsOf(const TCliOptions& Opt) {
  cal::TTableChangeOptions options;
  options.Readback = Opt.Readback;
  options.AllowUnreadBefore = Opt.AllowUnreadBefore;
  return options;
}

// Sends an image through the sequence, with the console's progress.
void SendImage(TConsole& Con, TDeviceSession& Session, const std::vector<uint8_t>& Image,
               const cal::TTableChangeOptions& Options, journal::TJournalRecord& Rec) {
  const auto tx = Session.Transmitter();
  const cal::TTableChangeOutcome outcome =
      cal::WriteTableImage(*tx, Image, Options, Rec, ProgressTo(Con));
  Con.EndProgress();
  ReportTableChange(Con, outcome);
}

std::optional<bool> TableActive(TDeviceSession& Session) {
  if (Session.Family() != 1) return std::nullopt;
  return Session.Dev2()->IsTableActive();
}

// A table taken whole from a file or a record.
void PrintLoaded(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                 const std::string& From) {
  TJson json = {{"written", true}};
  std::string text = "table loaded from " + From;
  // The window refreshes its table state after a download; so does the report.
  if (const auto active = TableActive(Session)) {
    json["table_active"] = *active;
    text += std::string("; ") + (*active ? "Таблица активна" : "Таблица не активна");
  }
  Con.Print(Opt.Json ? JsonLine(json) : text);
}

}  // namespace

void ReportTableChange(TConsole& Con, const cal::TTableChangeOutcome& Outcome,
                       const std::string& SendFailed) {
  for (const std::string& w : Outcome.Warnings) Con.Error("warning: " + w);
  if (Outcome.Done) return;
  const bool replaced = !SendFailed.empty() && Outcome.FailedAt == cal::TTableStep::Send;
  throw TCliError(StatusOf(Outcome.Failure), replaced ? SendFailed : Outcome.Message);
}

void RunWrite(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
              const std::vector<TRow>& Rows, journal::TJournalRecord& Rec) {
  const TWriteReport report = WriteRowsTable(Opt, Con, Session, Rows, Rec);
  TJson json = {{"written", true}};
  AddWrittenJson(json, report);
  Con.Print(Opt.Json ? JsonLine(json) : WrittenText(report));
}

TWriteReport WriteRowsTable(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                            const std::vector<TRow>& Rows, journal::TJournalRecord& Rec) {
  cal::TBuiltTable table;
  std::string message;
  const bool built = cal::BuildTableFromRows(Session.Family(), Rows, Opt.Mode24, table, message);
  for (const auto& p : table.Points) Rec.Points.push_back(p);
  if (!built) throw TCliError(kExitRefused, message);
  SendImage(Con, Session, table.Image, OptionsOf(Opt), Rec);
  TWriteReport report;
  report.Points = table.Points.size();
  report.TableActive = TableActive(Session);
  return report;
}

std::string WrittenText(const TWriteReport& Report) {
  std::string text = "table written (" + std::to_string(Report.Points) + " points)";
  if (Report.TableActive) {
    text += std::string("; ") + (*Report.TableActive ? "Таблица активна" : "Таблица не активна");
  }
  return text;
}

void AddWrittenJson(TJson& Json, const TWriteReport& Report) {
  Json["points"] = Report.Points;
  if (Report.TableActive) Json["table_active"] = *Report.TableActive;
}

void RunSave(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, TWholeFile& File) {
  // The table is read first; the file, whose temporary copy already exists beside the target,
  // is then renamed into place whole, or the target is left as it was.
  std::vector<uint8_t> image;
  if (!Session.Transmitter()->ReadTable(image)) {
    throw TCliError(kExitNoDevice,
                    "the transmitter did not send its table; " + Opt.File + " is left as it was");
  }
  const int family = Session.Family();
  CheckWritten(Opt.File, cal::WriteTrrFile(family, File, image.data()));
  const TTrrFile file = TrrFileOf(family, image.data());
  const std::string check = cal::CheckName(family) + " ";
  if (Opt.Json) {
    Con.Print(JsonLine({{"file", Opt.File},
                        {"family", file.Family},
                        {"size", file.FileSize},
                        {"check_ok", file.CheckOk()}}));
  } else {
    Con.Print(Opt.File + ": " + file.Magic() + " table saved (" + std::to_string(file.FileSize) +
              " bytes, " + check + Hex4(file.StoredCheck) + (file.CheckOk() ? " ok)" : ")"));
  }
  if (!file.CheckOk()) {
    Con.Error("warning: the transmitter's table does not match its own " + check + "(" +
              Hex4(file.ComputedCheck) + "); it is saved as the transmitter sent it");
  }
}

void RequireLoadableFile(const TCliOptions& Opt, const TTrrFile& File) {
  try {
    if (!File.SizeOk() || !Opt.Force) cal::RequireLoadable(File, Opt.File);
  } catch (const cal::TCalError& e) {
    throw TCliError(kExitUsage,
                    std::string(e.what()) + (File.SizeOk() ? " (--force loads it)" : ""));
  }
}

void RunLoad(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, const TTrrFile& File,
             journal::TJournalRecord& Rec) {
  Rec.Source = Opt.File;
  const int family = Session.Family();
  if (File.Family != family) {
    throw TCliError(kExitUsage, Opt.File + ": " + qv2_1::kWrongFileKindText + " (a " +
                                    cal::FamilyName(File.Family) + "-family \"" + File.Magic() +
                                    "\" table; the transmitter is of the " +
                                    cal::FamilyName(family) + " family)");
  }
  RequireLoadableFile(Opt, File);
  cal::TTableChangeOptions options = OptionsOf(Opt);
  std::vector<uint8_t> image = File.Image;
  if (family == 2) {
    // The window's load takes the file's pairs, and its download sends the table they make.
    cal::TBuiltTable table;
    std::string message;
    if (!cal::SecondFamilyTableOfImage(File.Image.data(), table, message)) {
      throw TCliError(kExitRefused,
                      Opt.File + ": " + message + " (the file's table has fewer than two points)");
    }
    // --force sends a damaged file's pairs with their CRC made anew, as the window once did.
    if (Opt.Force) image = table.Image;
    Rec.Points = table.Points;
  } else {
    options.AllowBadCheck = Opt.Force;
  }
  SendImage(Con, Session, image, options, Rec);
  PrintLoaded(Opt, Con, Session, Opt.File);
}

void ReadTableBefore(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                     journal::TJournalRecord& Rec) {
  // Write, load, restore, erase and the zero correction read and keep the table found before
  // in the write sequence. Calibrate reads it once early as well, so that a transmitter that
  // cannot send it costs no captures.
  (void)Con;
  (void)Rec;
  if (Opt.Command != TCommand::Calibrate || Opt.AllowUnreadBefore) return;
  std::vector<uint8_t> image;
  if (Session.Transmitter()->ReadTable(image)) return;
  throw TCliError(kExitNoDevice,
                  "the transmitter did not send its own table, which is read and kept before it "
                  "is replaced; nothing was written (--allow-unread-before goes on without it)");
}

void RunRestore(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                const journal::TJson& Record, journal::TJournalRecord& Rec) {
  Rec.Source = Opt.RestoreBefore ? Opt.RecordId + " before" : Opt.RecordId;
  const int family = Session.Family();
  const cal::TRestoreSource restore =
      cal::RestoreSourceOf(Record, Opt.RestoreBefore, family, Session.Transmitter()->ImageSize());
  const std::string refused =
      "the table of journal record " + Rec.Source + " cannot be sent as recorded (";
  // A damaged record is refused as such before the search's transmitter is touched.
  switch (restore.Problem) {
    case cal::TRestoreProblem::None:
      break;
    case cal::TRestoreProblem::OtherFamily:
      throw TCliError(kExitUsage, "journal record " + Opt.RecordId + " holds a table of the " +
                                      cal::FamilyName(restore.RecordFamily) +
                                      " family; the transmitter is of the " +
                                      cal::FamilyName(family) + " family");
    case cal::TRestoreProblem::NoTable:
    case cal::TRestoreProblem::BadCheck:
      throw TCliError(kExitRefused, refused + "its " + cal::CheckName(family) +
                                        " does not match its contents); nothing was written");
    case cal::TRestoreProblem::PointsDisagree:
      throw TCliError(kExitRefused, refused +
                                        "the points it lists are not those of its table); "
                                        "nothing was written");
  }
  cal::TTableChangeOptions options = OptionsOf(Opt);
  options.EndInactive = restore.EndInactive;
  Rec.Points = restore.Points;
  const std::vector<uint8_t>& image = restore.Image;
  SendImage(Con, Session, image, options, Rec);
  PrintLoaded(Opt, Con, Session, "journal record " + Rec.Source);
}

}  // namespace qvcal::cli
