#include "cli/commands.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/cli_error.h"
#include "cli/cli_options.h"
#include "cli/cli_sink.h"
#include "cli/device_commands.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/guided_commands.h"
#include "cli/load_step.h"
#include "cli/operator_input.h"
#include "cli/port_check.h"
#include "cli/journal_commands.h"
#include "cli/offline_commands.h"
#include "cli/report_commands.h"
#include "cli/scan_command.h"
#include "cli/table_commands.h"
#include "cli/terminal.h"
#include "cli/verification.h"
#include "link/frame_trace.h"
#include "link/rs_level.h"

namespace qvcal::cli {

namespace {

bool Listed(const std::string& Path, const TPortLists::TLister& Injected, bool Registry) {
  TRSLevel::TPortList listed;
  if (Injected) {
    Injected(&listed);
  } else {
    TRSLevel lister([](bool, const uint8_t*, uint32_t) {});  // never opened: lists only
    if (Registry) {
      lister.ListPortsFromRegistry(&listed);
    } else {
      lister.ListPortsFromDosDevices(&listed);
    }
  }
  for (const auto& entry : listed) {
    if (entry == Path) return true;
  }
  return false;
}

// A port that does not exist, or that another program holds, cannot be opened by any search:
// waiting the whole time-out for it only hides the reason. Device paths ("/dev/ttyUSB0", a port
// folder's entry) are files; Windows device names ("\\.\COM3") are not, and count as there
// when a port list of the system names them.
void RequireUsablePort(const std::string& Port, const std::string& Path, const TPortLists& Lists) {
  const std::string where = Path == Port ? Port : Port + " (" + Path + ")";
  const bool deviceName = Path.rfind("\\\\.\\", 0) == 0;
  std::error_code ec;
  const bool there = deviceName ? Listed(Path, Lists.FromRegistry, true) ||
                                      Listed(Path, Lists.FromDosDevices, false)
                                : std::filesystem::exists(Path, ec);
  if (!there) throw TCliError(kExitNoDevice, "no such port: " + where);
  CheckPortAccess(Path);  // held by another program, or not the user's to open
}

std::vector<journal::TJournalRow> JournalRows(const std::vector<TRow>& Rows) {
  std::vector<journal::TJournalRow> out;
  for (const auto& r : Rows) {
    out.push_back({r.LoadTf, r.CurrentMa, r.Ticked() ? r.InputCode : 0, r.Ticked()});
  }
  return out;
}

int RunDeviceCommand(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment& Env) {
  // Everything the command reads or writes besides the transmitter is checked before the
  // search, so that a mistyped file name fails at once and never after a table went out.
  std::vector<TRow> rows;
  std::optional<TTrrFile> file;
  std::unique_ptr<TWholeFile> saveTo;
  journal::TJson restoreRecord;
  if (Opt.Command == TCommand::Restore) restoreRecord = FindRecord(Opt.RecordId, Opt.RestoreBefore, Con);
  if (Opt.Command == TCommand::Write) {
    rows = ReadRowsFile(Opt.File);
    // Without a ticked row the window would send the transmitter's own table back; load is the
    // way to send a file's table as it is.
    RequireTickedRow(rows, Opt.File);
  }
  const bool guided = Opt.Command == TCommand::Calibrate || Opt.Command == TCommand::Verify;
  std::unique_ptr<TOperatorInput> operatorInput;
  if (guided) {
    // The file's input codes are what calibrate captures afresh and what verify does not use.
    rows = ReadRowsFile(Opt.File);
    for (TRow& row : rows) row.InputCode = -1;
    if (Opt.Command == TCommand::Verify && !(RowsSpanMa(rows) > 0)) {
      throw TCliError(kExitUsage, Opt.File +
                                      ": the first and the last row have the same current, so "
                                      "there is no span to judge errors against");
    }
    if (Opt.OnLoad.empty()) {
      if (Env.OperatorInput) {
        operatorInput = StreamInput(*Env.OperatorInput);
      } else if (StdinIsTerminal()) {
        operatorInput = TerminalInput();
      } else {
        throw TCliError(kExitUsage, Opt.CommandName +
                                        " without --on-load asks the operator at a terminal, "
                                        "and standard input is not one");
      }
    }
  }
  // The temporary file is created now: a file that cannot be written costs no transmitter time.
  if (Opt.Command == TCommand::Save) saveTo = BeginWrite(Opt.File);
  if (Opt.Command == TCommand::Calibrate && !Opt.Output.empty()) saveTo = BeginWrite(Opt.Output);
  if (Opt.Command == TCommand::Load) {
    file = ReadTrrFile(Opt.File);
    if (!file->CheckOk() && !Opt.Force) {
      throw TCliError(kExitUsage, Opt.File + ": " + (file->Family == 1 ? "checksum " : "CRC ") +
                                      Hex4(file->StoredCheck) + " does not match the contents (" +
                                      Hex4(file->ComputedCheck) +
                                      "): a damaged table is not loaded (--force loads it)");
    }
  }

  const std::string port = Opt.Port.empty() ? "" : PortPathForName(Opt.Port, Env.Lists);
  if (!port.empty()) RequireUsablePort(Opt.Port, port, Env.Lists);
  if (ChangesTable(Opt.Command) || Opt.Command == TCommand::Verify) {
    // No table changes, and no verdict is given, without its record.
    const std::string unwritable = journal::CheckRecordsWritable();
    if (!unwritable.empty()) {
      throw TCliError(kExitUsage, unwritable + "; nothing was sent to a transmitter");
    }
  }

  // The sink and the interrupt watch outlive the session; the watch comes before the session's
  // threads so that they inherit the blocked signals.
  TCliSink sink(Con);
  std::unique_ptr<TInterruptWatch> watch;
  if (Env.HandleInterrupts)
    watch = std::make_unique<TInterruptWatch>([&sink, input = operatorInput.get()] {
      sink.Interrupt();
      if (input) input->Wake();
    });
  TDeviceSession session(sink, TSessionConfig{port, Opt.TimeoutS, Env.Lists});
  // An interrupted search found no transmitter, whatever the command (monitor included).
  if (!session.Connect()) {
    throw TCliError(kExitNoDevice, "interrupted before a transmitter was found");
  }

  if (!ChangesTable(Opt.Command)) {
    switch (Opt.Command) {
      case TCommand::Detect:
        RunDetect(Opt, Con, session);
        break;
      case TCommand::Monitor:
        RunMonitor(Opt, Con, session);
        break;
      case TCommand::Code:
        RunCode(Opt, Con, session);
        break;
      case TCommand::Save:
        RunSave(Opt, Con, session, *saveTo);
        break;
      case TCommand::Verify: {
        TLoadBringer loads(Opt.OnLoad, operatorInput.get(), sink, Con, false,
                           "interrupted; no verdict");
        // A verdict, pass or fail, is recorded; a run stopped before it has nothing to show.
        journal::TJournalRecord rec = BeginRecord(Opt, session);
        const auto started = std::chrono::steady_clock::now();
        const auto record = [&] {
          if (!rec.Done) return;
          rec.DurationS =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
          AppendToJournal(rec, Con);
        };
        try {
          RunVerify(Opt, Con, session, rows, loads, rec);
        } catch (const TCliError&) {
          record();
          throw;
        }
        record();
        break;
      }
      default:
        break;
    }
    return kExitOk;
  }

  // Whatever the outcome, the attempt is recorded.
  journal::TJournalRecord rec = BeginRecord(Opt, session);
  rec.Rows = JournalRows(rows);
  const auto started = std::chrono::steady_clock::now();
  const auto finish = [&](bool Done, const std::string& Message) {
    rec.Done = Done;
    rec.Message = Message;
    rec.DurationS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    AppendToJournal(rec, Con);
  };
  try {
    // What the transmitter holds is kept in the record before anything replaces it (for
    // calibrate before the loads are brought, so that an unreadable table costs no captures).
    if (ReplacesTable(Opt, session.Family())) ReadTableBefore(Opt, Con, session, rec);
    switch (Opt.Command) {
      case TCommand::Write:
        RunWrite(Opt, Con, session, rows, rec);
        break;
      case TCommand::Calibrate: {
        TLoadBringer loads(Opt.OnLoad, operatorInput.get(), sink, Con, true,
                           "interrupted; nothing was written, the transmitter's table is as it "
                           "was");
        RunCalibrate(Opt, Con, session, rows, loads, saveTo.get(), rec);
        break;
      }
      case TCommand::Load:
        RunLoad(Opt, Con, session, *file, rec);
        break;
      case TCommand::Restore:
        RunRestore(Opt, Con, session, restoreRecord, rec);
        break;
      case TCommand::Zero:
        RunZero(Opt, Con, session);
        break;
      case TCommand::Erase:
        RunErase(Opt, Con, session);
        break;
      default:
        break;
    }
  } catch (const TCliError& e) {
    finish(false, e.what());
    throw;
  }
  finish(true, "");
  return kExitOk;
}

}  // namespace

int RunQvctl(const std::vector<std::string>& Args, TConsole& Con, const TCliEnvironment& Env) {
  // A script that asked for JSON reads its errors as JSON too, a wrong command line included.
  for (const std::string& arg : Args) {
    if (arg == "--json") Con.SetJsonMessages(true);
  }
  try {
    const TCliOptions opt = ParseCommandLine(Args);
    // The trace ends (its queue written out) however the command ends.
    struct TTraceGuard {
      bool On = false;
      ~TTraceGuard() {
        if (On) TFrameTrace::Stop();
      }
    } traceGuard;
    if (!opt.Trace.empty()) {
      const std::string error = TFrameTrace::Start(opt.Trace);
      if (!error.empty()) throw TCliError(kExitUsage, error);
      traceGuard.On = true;
    }
    if (opt.Json && opt.Csv) {
      throw TCliError(kExitUsage, "--csv and --json exclude each other (see qvctl --help)");
    }
    switch (opt.Command) {
      case TCommand::Help: {
        std::string text = HelpText();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        Con.Print(text);
        return kExitOk;
      }
      case TCommand::Ports:
        RunPorts(opt, Con, Env);
        return kExitOk;
      case TCommand::Scan:
        RunScan(opt, Con, Env);
        return kExitOk;
      case TCommand::Build:
        RunBuild(opt, Con);
        return kExitOk;
      case TCommand::Dump:
        RunDump(opt, Con);
        return kExitOk;
      case TCommand::Journal:
        RunJournal(opt, Con);
        return kExitOk;
      case TCommand::Report:
        RunReport(opt, Con);
        return kExitOk;
      case TCommand::Plot:
        RunPlot(opt, Con);
        return kExitOk;
      default:
        return RunDeviceCommand(opt, Con, Env);
    }
  } catch (const TCliError& e) {
    Con.Fail(e.Status(), e.what());
    return e.Status();
  } catch (const std::exception& e) {
    Con.Fail(kExitRefused, std::string("unexpected error: ") + e.what());
    return kExitRefused;
  }
}

}  // namespace qvcal::cli
