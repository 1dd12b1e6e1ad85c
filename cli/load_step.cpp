/*
 * Brings each row's load on, either by running the bench's --on-load command or by prompting the
 * operator, and Bring picks the path from whether OnLoad is empty. The Ctrl-C state of the sink is
 * checked before each step and again after the command or the prompt. Every stop goes through
 * Interrupted, which throws TCliError(kExitNoDevice) with the text given at construction.
 */
#include "cli/load_step.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

#include "base/shell_command.h"
#include "cli/cli_error.h"

namespace qvcal::cli {

TLoadBringer::TLoadBringer(std::string OnLoadCommand, TOperatorInput* OperatorInput,
                           TCliSink& SinkRef, TConsole& ConRef, bool Skip, std::string Text)
    : OnLoad(std::move(OnLoadCommand)),
      Input(OperatorInput),
      Sink(SinkRef),
      Con(ConRef),
      AllowSkip(Skip),
      InterruptedText(std::move(Text)) {}

void TLoadBringer::Interrupted() {
  throw TCliError(kExitNoDevice, InterruptedText);
}

TLoadOutcome TLoadBringer::Bring(const TLoadStep& Step) {
  if (Sink.Interrupted()) Interrupted();
  return OnLoad.empty() ? AskOperator(Step) : RunCommand(Step);
}

TLoadOutcome TLoadBringer::RunCommand(const TLoadStep& Step) {
  const std::string command = FillLoad(OnLoad, Step.LoadTf);
  TShellCommand shell(command);
  if (!shell.Started()) {
    throw TCliError(kExitUsage, "the --on-load command could not be started: " + command);
  }
  // The command is waited for on a thread of its own, so that Ctrl-C can stop the wait here.
  std::atomic<bool> ended{false};
  int status = -1;
  std::thread waiter([&] {
    status = shell.Wait();
    ended.store(true);
    Sink.Notify();
  });
  Sink.WaitUntil([&](TCliSink::TState& S) { return S.Interrupted || ended.load(); },
                 TCliSink::TClock::now() + std::chrono::hours(24 * 365));
  // Woken by Ctrl-C with the command still running, it is asked to stop. The join comes before
  // status is read, so status holds the command's final value.
  if (!ended.load()) shell.Stop();
  waiter.join();
  // Checked before the status, so a command stopped by Ctrl-C is reported as an interruption and
  // not as a failed status.
  if (Sink.Interrupted()) Interrupted();
  if (status != 0) {
    throw TCliError(kExitUsage, "the --on-load command ended with status " +
                                    std::to_string(status) + " at " + Step.Where + " (load " +
                                    FormatNumber(Step.LoadTf) + " tf): " + command);
  }
  return TLoadOutcome::Applied;
}

TLoadOutcome TLoadBringer::AskOperator(const TLoadStep& Step) {
  for (;;) {
    Con.Prompt(Step.Where + ": apply " + FormatFixed2(Step.LoadTf) + " tf (" +
               FormatFixed2(Step.CurrentMa) + " mA) and press Enter" +
               (AllowSkip ? "; s skips the row" : "") + ", q stops: ");
    // No Input given, end of input, or Ctrl-C during the read all count as an interruption.
    const auto line = Input ? Input->ReadLine() : std::nullopt;
    if (!line || Sink.Interrupted()) {
      Con.Prompt("\n");
      Interrupted();
    }
    // A bare Enter means the load is on. Any answer not recognised here brings the prompt back.
    if (line->empty()) return TLoadOutcome::Applied;
    if (AllowSkip && (*line == "s" || *line == "skip")) return TLoadOutcome::Skipped;
    if (*line == "q" || *line == "quit") Interrupted();
  }
}

}  // namespace qvcal::cli
