#include "cli/commands.h"

#include <memory>
#include <optional>

#include "cli/cli_error.h"
#include "cli/cli_options.h"
#include "cli/cli_sink.h"
#include "cli/device_commands.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/offline_commands.h"
#include "cli/scan_command.h"
#include "cli/table_commands.h"
#include "cli/terminal.h"
#include "link/rs_level.h"

namespace qvcal::cli {

namespace {

// A bare port name that the port folder lists (a registered simulator, "SIM1") stands for its
// entry there; any other name goes to discovery as it is ("ttyUSB0" means /dev/ttyUSB0).
std::string ResolvePort(const std::string& Port, const TCliEnvironment& Env) {
  if (Port.empty() || Port.find_first_of("/\\") != std::string::npos) return Port;
  TRSLevel::TPortList listed;
  if (Env.Lists.FromRegistry) {
    Env.Lists.FromRegistry(&listed);
  } else {
    TRSLevel lister([](bool, const uint8_t*, uint32_t) {});  // never opened: lists only
    lister.ListPortsFromRegistry(&listed);
  }
  for (const auto& path : listed) {
    if (TRSLevel::PortNameFromPath(path) == Port) return path;
  }
  return Port;
}

int RunDeviceCommand(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment& Env) {
  // Everything the command reads or writes besides the transmitter is checked before the
  // search, so that a mistyped file name fails at once and never after a table went out.
  std::vector<TRow> rows;
  std::optional<TTrrFile> file;
  std::unique_ptr<TWholeFile> saveTo;
  if (Opt.Command == TCommand::Write) {
    rows = ReadRowsFile(Opt.File);
    // Without a ticked row the window would send the transmitter's own table back; load is the
    // way to send a file's table as it is.
    RequireTickedRow(rows, Opt.File);
  }
  // The temporary file is created now: a file that cannot be written costs no transmitter time.
  if (Opt.Command == TCommand::Save) saveTo = BeginWrite(Opt.File);
  if (Opt.Command == TCommand::Load) {
    file = ReadTrrFile(Opt.File);
    if (!file->CheckOk() && !Opt.Force) {
      throw TCliError(kExitUsage, Opt.File + ": " + (file->Family == 1 ? "checksum " : "CRC ") +
                                      Hex4(file->StoredCheck) + " does not match the contents (" +
                                      Hex4(file->ComputedCheck) +
                                      "): a damaged table is not loaded (--force loads it)");
    }
  }

  // The sink and the interrupt watch outlive the session; the watch comes before the session's
  // threads so that they inherit the blocked signals.
  TCliSink sink(Con);
  std::unique_ptr<TInterruptWatch> watch;
  if (Env.HandleInterrupts)
    watch = std::make_unique<TInterruptWatch>([&sink] { sink.Interrupt(); });
  TDeviceSession session(sink, TSessionConfig{ResolvePort(Opt.Port, Env), Opt.TimeoutS, Env.Lists});
  // An interrupted search found no transmitter, whatever the command (monitor included).
  if (!session.Connect()) {
    throw TCliError(kExitNoDevice, "interrupted before a transmitter was found");
  }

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
    case TCommand::Write:
      RunWrite(Opt, Con, session, rows);
      break;
    case TCommand::Save:
      RunSave(Opt, Con, session, *saveTo);
      break;
    case TCommand::Load:
      RunLoad(Opt, Con, session, *file);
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
  return kExitOk;
}

}  // namespace

int RunQvctl(const std::vector<std::string>& Args, TConsole& Con, const TCliEnvironment& Env) {
  try {
    const TCliOptions opt = ParseCommandLine(Args);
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
      default:
        return RunDeviceCommand(opt, Con, Env);
    }
  } catch (const TCliError& e) {
    Con.Error(e.what());
    return e.Status();
  } catch (const std::exception& e) {
    Con.Error(std::string("unexpected error: ") + e.what());
    return kExitRefused;
  }
}

}  // namespace qvcal::cli
