/*
 * Builds the CLI11 validators and option groups that qvctl's subcommands attach to their options.
 * Each validator is a lambda that returns an empty string to accept the text, or a message to
 * reject it, which CLI11 then reports for the option. The Add functions nest: AddTableWriteOptions
 * adds --no-readback and then AddTableChangeOptions. That adds --allow-unread-before and
 * AddRecordOptions, which adds the identity options and --unrecorded. Each option writes straight
 * into the TCliOptions it is given, so that object must outlive parsing.
 */
#include "cli/option_checks.h"

#include <charconv>
#include <cmath>

#include "cli/cli_error.h"
#include "cli/cli_options.h"

namespace qvcal::cli {

// Every usage error ends with the same pointer to the help, e.g. Usage("no port") gives "no port
// (see qvctl --help)".
void Usage(const std::string& Message) {
  throw TCliError(kExitUsage, Message + " (see qvctl --help)");
}

CLI::Validator WholeNumber(long Min, long Max) {
  const std::string range = std::to_string(Min) + ".." + std::to_string(Max);
  return CLI::Validator(
      [Min, Max, range](std::string& Text) -> std::string {
        long value = 0;
        const char* end = Text.data() + Text.size();
        const auto res = std::from_chars(Text.data(), end, value);
        // The whole text must parse: from_chars rejects an empty string and a leading '+' or
        // blank, and for "12abc" it stops short of end. With WholeNumber(1, 3), "4" parses but
        // fails the range and gets "wants a whole number 1..3, not '4'".
        if (Text.empty() || res.ec != std::errc() || res.ptr != end || value < Min || value > Max) {
          return "wants a whole number " + range + ", not '" + Text + "'";
        }
        return {};
      },
      range);
}

CLI::Validator RealNumber(double Min, double Max, const std::string& What) {
  return CLI::Validator(
      [Min, Max, What](std::string& Text) -> std::string {
        double value = 0;
        const char* end = Text.data() + Text.size();
        const auto res = std::from_chars(Text.data(), end, value);
        // from_chars accepts "inf" and "nan", so isfinite is what rejects them; "1,5" stops at the
        // comma and fails the end check.
        if (Text.empty() || res.ec != std::errc() || res.ptr != end || !std::isfinite(value) ||
            value < Min || value > Max) {
          return "wants " + What + ", not '" + Text + "'";
        }
        return {};
      },
      "X");
}

CLI::Validator NotEmpty(const std::string& What) {
  return CLI::Validator(
      [What](std::string& Text) -> std::string {
        return Text.empty() ? "wants " + What : std::string();
      },
      "");
}

CLI::Option* AddModeOption(CLI::App& Sub, bool& Mode24) {
  return Sub
      .add_option_function<std::string>(
          "--mode",
          [&Mode24](const std::string& Text) { Mode24 = Text == "0-24" || Text == "0..24"; },
          "0-24 (default) or 4-20")
      ->check(CLI::Validator(
          [](std::string& Text) -> std::string {
            if (Text == "0-24" || Text == "0..24" || Text == "4-20" || Text == "4..20") return {};
            return "is 0-24 or 4-20, not '" + Text + "'";
          },
          "0-24|4-20"));
}

void AddNoReadbackFlag(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_flag_callback(
      "--no-readback", [&Opt] { Opt.Readback = false; },
      "do not read the table back and compare it");
}

bool IsIsoDate(const std::string& Text) {
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
  for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (Text[i] < '0' || Text[i] > '9') return false;
  }
  // The digits are already checked, so stoi cannot fail here; month and day are then held to 1..12
  // and 1..31.
  const int month = std::stoi(Text.substr(5, 2));
  const int day = std::stoi(Text.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

void AddIdentityOptions(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("--serial", Opt.Serial, "the transmitter's serial number")
      ->check(NotEmpty("a serial number"));
  Sub.add_option("--model", Opt.Model, "the transmitter's model (kept with its serial)")
      ->check(NotEmpty("a model"));
  Sub.add_option("--customer", Opt.Customer, "whose transmitter it is (kept with its serial)")
      ->check(NotEmpty("a customer"));
  Sub.add_option("--operator", Opt.OperatorName, "who does the work")->check(NotEmpty("a name"));
}

void AddRecordOptions(CLI::App& Sub, TCliOptions& Opt) {
  AddIdentityOptions(Sub, Opt);
  Sub.add_flag("--unrecorded", Opt.Unrecorded,
               "go on, said plainly, when the records cannot be written");
}

void AddAllowUnreadBeforeFlag(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_flag("--allow-unread-before", Opt.AllowUnreadBefore,
               "go on when the transmitter's own table cannot be read first");
}

void AddTableChangeOptions(CLI::App& Sub, TCliOptions& Opt) {
  AddAllowUnreadBeforeFlag(Sub, Opt);
  AddRecordOptions(Sub, Opt);
}

void AddTableWriteOptions(CLI::App& Sub, TCliOptions& Opt) {
  AddNoReadbackFlag(Sub, Opt);
  AddTableChangeOptions(Sub, Opt);
}

}  // namespace qvcal::cli
