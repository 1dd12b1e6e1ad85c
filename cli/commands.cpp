#include "cli/commands.h"

#include <filesystem>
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
  if (TRSLevel::PortInUse(Path)) {
    throw TCliError(kExitNoDevice, "port in use: " + where + " (another program has it open)");
  }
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

  const std::string port = Opt.Port.empty() ? "" : PortPathForName(Opt.Port, Env.Lists);
  if (!port.empty()) RequireUsablePort(Opt.Port, port, Env.Lists);

  // The sink and the interrupt watch outlive the session; the watch comes before the session's
  // threads so that they inherit the blocked signals.
  TCliSink sink(Con);
  std::unique_ptr<TInterruptWatch> watch;
  if (Env.HandleInterrupts)
    watch = std::make_unique<TInterruptWatch>([&sink] { sink.Interrupt(); });
  TDeviceSession session(sink, TSessionConfig{port, Opt.TimeoutS, Env.Lists});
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
  // A script that asked for JSON reads its errors as JSON too, a wrong command line included.
  for (const std::string& arg : Args) {
    if (arg == "--json") Con.SetJsonMessages(true);
  }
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
    Con.Fail(e.Status(), e.what());
    return e.Status();
  } catch (const std::exception& e) {
    Con.Fail(kExitRefused, std::string("unexpected error: ") + e.what());
    return kExitRefused;
  }
}

}  // namespace qvcal::cli
