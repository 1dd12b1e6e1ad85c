// qvctl report [--serial SN | --id ID] [-o FILE.pdf|FILE.html] [--dcc FILE.xml]
// [--current-settings]: the calibration certificate.
#include <CLI/CLI.hpp>

#include "certificate/certificate_issue.h"
#include "cli/option_checks.h"
#include "cli/report_commands.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

// --serial picks the transmitter's last calibration and --id one record, and the two exclude each
// other; Check requires neither of them.
void Declare(CLI::App& Sub, TCliOptions& Opt) {
  CLI::Option* serial = Sub.add_option("--serial", Opt.Serial, "the transmitter's last calibration")
                            ->check(NotEmpty("the transmitter's serial number"));
  Sub.add_option("--id", Opt.RecordId, "the calibration's record")
      ->check(NotEmpty("a journal record's id"))
      ->excludes(serial);
  Sub.add_option("-o,--output", Opt.Output, "the certificate: FILE.pdf or FILE.html")
      ->check(NotEmpty("a file name"));
  Sub.add_option("--dcc", Opt.DccOutput, "the digital calibration certificate: FILE.xml")
      ->check(NotEmpty("a file name"));
  // Without this flag the certificate keeps the settings stored for it; with it, it takes the
  // instruments file's current laboratory, authoriser and decision rule.
  Sub.add_flag("--current-settings", Opt.SettingsNow,
               "a re-issue with the laboratory, authoriser and decision rule of the instruments "
               "file as it is now");
}

void Check(TCliOptions& Opt) {
  // At least one output is needed, and both may be given to write a certificate and a DCC in one
  // run.
  if (Opt.Output.empty() && Opt.DccOutput.empty()) {
    Usage("report wants -o FILE.pdf (or FILE.html) or --dcc FILE.xml");
  }
  // The name promises the format: a PDF or HTML file, never another kind under its name.
  const auto format = certificate::FormatOfPath(Opt.Output);
  if (!Opt.Output.empty() && format != certificate::TCertificateFormat::Pdf &&
      format != certificate::TCertificateFormat::Html) {
    Usage("report writes -o FILE.pdf or -o FILE.html, not '" + Opt.Output + "'");
  }
  // --dcc is accepted only when FormatOfPath takes its name as a DCC, whatever -o says.
  if (!Opt.DccOutput.empty() &&
      certificate::FormatOfPath(Opt.DccOutput) != certificate::TCertificateFormat::Dcc) {
    Usage("report writes the DCC as --dcc FILE.xml, not '" + Opt.DccOutput + "'");
  }
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunReport(Opt, Con);
}

}  // namespace

// The entry is offline, so Run is used and no transmitter job is prepared.
TCommandEntry ReportCommand() {
  return {"report", TCommand::Report, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
