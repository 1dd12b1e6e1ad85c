#include "cli/transmitter_command.h"

#include <chrono>
#include <filesystem>

#include "cli/cli_error.h"
#include "cli/cli_sink.h"
#include "cli/device_session.h"
#include "cli/journal_commands.h"
#include "cli/operator_input.h"
#include "cli/port_check.h"
#include "cli/table_commands.h"
#include "cli/terminal.h"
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

}  // namespace

std::vector<journal::TJournalRow> JournalRows(const std::vector<TRow>& Rows) {
  std::vector<journal::TJournalRow> out;
  for (const auto& r : Rows) {
    out.push_back({r.LoadTf, r.CurrentMa, r.Ticked() ? r.InputCode : 0, r.Ticked()});
  }
  return out;
}

int RunTransmitterCommand(const TCommandEntry& Entry, const TCliOptions& Opt, TConsole& Con,
                          const TCliEnvironment& Env) {
  const std::unique_ptr<TTransmitterJob> job = Entry.Prepare(Opt, Con, Env);

  const std::string port = Opt.Port.empty() ? "" : PortPathForName(Opt.Port, Env.Lists);
  if (!port.empty()) RequireUsablePort(Opt.Port, port, Env.Lists);
  if ((Entry.Flags & kChangesTable) || Entry.Id == TCommand::Verify) {
    // No table changes, and no verdict is given, without its record.
    const std::string unwritable = journal::CheckRecordsWritable();
    if (!unwritable.empty() && Opt.Unrecorded) {
      Con.Error("warning: the journal cannot be written (" + unwritable +
                "); going on WITHOUT A RECORD, as --unrecorded asks");
      journal::GoOnUnrecorded(true);
    } else if (!unwritable.empty()) {
      throw TCliError(kExitUsage,
                      "the journal cannot be written (" + unwritable + "); nothing was written");
    }
    // The references in date and the run's context, recorded as they are now.
    if (unwritable.empty() && (Entry.Id == TCommand::Calibrate || Entry.Id == TCommand::Verify)) {
      PrepareRunContext(Opt, Con);
    }
  }

  // The sink and the interrupt watch outlive the session; the watch comes before the session's
  // threads so that they inherit the blocked signals.
  TCliSink sink(Con);
  std::unique_ptr<TInterruptWatch> watch;
  if (Env.HandleInterrupts)
    watch = std::make_unique<TInterruptWatch>([&sink, input = job->OperatorInput()] {
      sink.Interrupt();
      if (input) input->Wake();
    });
  TDeviceSession session(sink, TSessionConfig{port, Opt.TimeoutS, Env.Lists});
  // An interrupted search found no transmitter, whatever the command (monitor included).
  if (!session.Connect()) {
    throw TCliError(kExitNoDevice, "interrupted before a transmitter was found");
  }

  if (!(Entry.Flags & kChangesTable)) {
    TTransmitterRun run{Opt, Con, sink, session, nullptr};
    job->Run(run);
    return kExitOk;
  }

  // Whatever the outcome, the attempt is recorded.
  journal::TJournalRecord rec = BeginRecord(Opt, session);
  job->DescribeIn(rec);
  const auto started = std::chrono::steady_clock::now();
  const auto finish = [&](bool Done, const std::string& Message) {
    rec.Done = Done;
    rec.Message = Message;
    rec.DurationS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    AppendToJournal(rec, Con);
  };
  try {
    // What the transmitter holds is kept in the record before anything replaces it (for
    // calibrate before the loads are brought, so that an unreadable table costs no captures).
    if (ReplacesTable(Opt, session.Family())) ReadTableBefore(Opt, Con, session, rec);
    TTransmitterRun run{Opt, Con, sink, session, &rec};
    job->Run(run);
  } catch (const TCliError& e) {
    finish(false, e.what());
    throw;
  }
  finish(true, "");
  return kExitOk;
}

}  // namespace qvcal::cli
