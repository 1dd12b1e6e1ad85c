#include "form/verify_dialog.h"

#include <cmath>
#include <cstdio>

#include "base/shell_command.h"
#include "cal/load_command.h"
#include "form/main_form.h"
#include "form/number_text.h"

namespace qvcal {

namespace {

// A number as the window's Russian texts write it: a decimal comma; a value that rounds to
// zero has no sign.
std::string Decimal(double Value, int Decimals, bool Sign = false) {
  if (!std::isfinite(Value)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, Sign ? "%+.*f" : "%.*f", Decimals, Value);
  std::string s = buf;
  if ((s[0] == '-' || s[0] == '+') && s.find_first_not_of("0.", 1) == std::string::npos) {
    s = Sign ? "±" + s.substr(1) : s.substr(1);
  }
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

std::string OptionalPct(const std::optional<double>& Value) {
  return Value ? Decimal(*Value, 3) + " %" : "—";
}

// The operator's number: blanks around it allowed, a decimal comma or point.
bool ParseTyped(std::string Text, double& Value) {
  for (char& c : Text) {
    if (c == ',') c = '.';
  }
  return ParseNumber(Text, Value);
}

}  // namespace

struct TVerifyDialog::TCommandRun {
  std::mutex Mutex;
  bool Abandoned = false;  // the dialog no longer waits for it: report nothing
  std::atomic<bool> Finished{false};
  std::unique_ptr<TShellCommand> Shell;
  std::string Text;
  int Status = -1;
};

TVerifyDialog::TVerifyDialog(TMainForm& FormRef) : Form(FormRef) {
  Form.Observe(this);
}

TVerifyDialog::~TVerifyDialog() {
  Form.Observe(nullptr);
  StopCommand();
  if (EndedThread.joinable()) EndedThread.join();
}

void TVerifyDialog::Changed() {
  if (OnChanged) OnChanged();
}

std::string TVerifyDialog::StepName(const cal::TVerifyStep& Step) const {
  std::string s = "строка " + std::to_string(Step.Row) +
                  (Step.Direction == cal::TDirection::Up ? ", вверх" : ", вниз");
  if (Session && Session->Cycles() > 1) {
    s += ", цикл " + std::to_string(Step.Cycle) + " из " + std::to_string(Session->Cycles());
  }
  return s;
}

void TVerifyDialog::StartClick() {
  if (Running()) return;
  PointLines.clear();
  VerdictText.clear();
  Result_.reset();
  if (Form.ConnectedFamily() == 0) return Fail(kNotConnected);
  double cycles = 0;
  if (!ParseTyped(CyclesText, cycles) || cycles != std::floor(cycles) || cycles < 1 ||
      cycles > kMaxCycles) {
    return Fail(kBadCycles);
  }
  double tolerance = 0;
  if (!ParseTyped(ToleranceText, tolerance) || !(tolerance > 0)) return Fail(kBadTolerance);
  std::vector<cal::TRow> rows;
  for (int j = 0; j <= Form.PointTable.EnabledItems(); ++j) {
    TPointItem item;
    Form.PointTable.GetItem(j, item);
    rows.push_back(cal::TRow{item.Load, item.Current, -1, j + 1});
  }
  try {
    Session = std::make_unique<cal::TVerifySession>(
        std::move(rows), static_cast<int>(cycles), tolerance,
        AsFound ? cal::TVerifyRun::AsFound : cal::TVerifyRun::AsLeft);
  } catch (const std::invalid_argument&) {
    return Fail(kNoSpan);
  }
  BeginStep();
}

void TVerifyDialog::BeginStep() {
  const cal::TVerifyStep& step = Session->Current();
  const cal::TRow& row = Session->Rows()[static_cast<size_t>(step.Row)];
  const std::string load = Decimal(row.LoadTf, 2) + " тс";
  ++RunToken;
  Wait.reset();
  if (LoadCommand.empty()) {
    State_ = TState::WaitingLoad;
    PromptText =
        "Приложите нагрузку " + load + " (" + StepName(step) + ") и нажмите «" + kConfirm + "»";
    return Changed();
  }
  State_ = TState::LoadRunning;
  PromptText = "Нагружение: " + load + " (" + StepName(step) + ")...";
  auto run = std::make_shared<TCommandRun>();
  run->Text = cal::FillLoad(LoadCommand, row.LoadTf);
  run->Shell = std::make_unique<TShellCommand>(run->Text, true);
  if (!run->Shell->Started()) return Fail("Команда нагружения не запустилась: " + run->Text);
  Command = run;
  // The worker of the step before has handed over its report and is ending.
  if (EndedThread.joinable()) EndedThread.join();
  TFormSink& sink = Form.FormSink();
  const intptr_t token = RunToken;
  CommandThread = std::thread([run, &sink, token] {
    const int status = run->Shell->Wait();
    {
      std::lock_guard<std::mutex> lock(run->Mutex);
      run->Status = status;
      if (run->Abandoned) {
        run->Finished = true;
        return;
      }
    }
    sink.SendMessage(WM_DIALOG_WORKER, token, status);
    run->Finished = true;
  });
  Changed();
}

void TVerifyDialog::WorkerMessage(intptr_t WParam, intptr_t LParam) {
  // A report of a run stopped meanwhile is stale.
  if (WParam != RunToken || State_ != TState::LoadRunning || !Command) return;
  // The worker is still inside this message's send: it is joined later, once it has returned.
  const std::string text = Command->Text;
  Command.reset();
  EndedThread = std::move(CommandThread);
  if (LParam != 0) {
    return Fail("Команда нагружения завершилась с кодом " + std::to_string(LParam) + ": " + text +
                "; результат не записан");
  }
  StartMeasuring();
}

void TVerifyDialog::ConfirmClick() {
  if (State_ != TState::WaitingLoad) return;
  StartMeasuring();
}

void TVerifyDialog::StartMeasuring() {
  State_ = TState::Measuring;
  Wait.emplace(Rule, TClock::now());
  LastTaken.reset();
  PromptText = kWaitingSteady;
  Changed();
}

void TVerifyDialog::LiveValueAt(double Ma, TClock::time_point Now) {
  if (State_ != TState::Measuring || !Wait) return;
  // One reading every Interval, as qvctl takes them, however often the transmitter reports.
  if (LastTaken && Now - *LastTaken < Rule.Interval) return;
  LastTaken = Now;
  const cal::TSteadyWait::TState state = Wait->Add(Ma, Now);
  if (state == cal::TSteadyWait::TState::TimedOut) {
    return Fail("Показания не установились за " + Decimal(Rule.Timeout.count() / 1000.0, 0) +
                " с (" + StepName(Session->Current()) + "); результат не записан");
  }
  if (state != cal::TSteadyWait::TState::Steady) return;
  const cal::TVerifyPoint p = Session->Record(Wait->Value());
  PointLines.push_back("Строка " + std::to_string(p.Step.Row) + " (" + Decimal(p.LoadTf, 2) +
                       " тс, " + Decimal(p.ExpectedMa, 2) + " мА), " +
                       (p.Step.Direction == cal::TDirection::Up ? "вверх" : "вниз") +
                       (Session->Cycles() > 1 ? ", цикл " + std::to_string(p.Step.Cycle) : "") +
                       ": " + Decimal(p.ReadMa, 3) + " мА, погрешность " +
                       Decimal(p.ErrorPct, 3, true) + " % — " + (p.Pass ? "годен" : "не годен"));
  if (Session->Done()) return Finish();
  BeginStep();
}

void TVerifyDialog::Finish() {
  const cal::TVerifyResult r = Session->Result();
  Result_ = r;
  State_ = TState::Done;
  Wait.reset();
  VerdictText = std::string(r.Pass ? "Годен" : "Не годен") + " (допуск " +
                Decimal(r.TolerancePct, 3) + " % диапазона " + Decimal(r.SpanMa, 2) +
                " мА): наибольшая погрешность " + Decimal(r.LargestErrorPct, 3, true) +
                " %, гистерезис " + OptionalPct(r.HysteresisPct) + ", повторяемость " +
                OptionalPct(r.RepeatabilityPct);
  // A run that reached its verdict, passed or failed, is a result to keep.
  const std::string error = Form.RecordVerification(cal::VerificationJson(r, Session->Run()));
  PromptText = error.empty() ? kRecorded : "Журнал калибровки не записан: " + error;
  Session.reset();
  Changed();
}

void TVerifyDialog::StopClick() {
  if (!Running()) return;
  Fail(kStopped);
}

void TVerifyDialog::DeviceGone() {
  if (Running()) Fail(kDeviceGone);
}

void TVerifyDialog::Fail(const std::string& Text) {
  StopCommand();
  ++RunToken;
  State_ = TState::Idle;
  Session.reset();
  Wait.reset();
  PromptText = Text;
  Changed();
}

void TVerifyDialog::StopCommand() {
  if (!Command) {
    if (CommandThread.joinable()) CommandThread.join();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(Command->Mutex);
    Command->Abandoned = true;
  }
  Command->Shell->Stop();
  // The worker may already be handing its report to the window's thread: let it through.
  while (!Command->Finished) {
    Form.FormView().ProcessPendingMessages();
    std::this_thread::yield();
  }
  if (CommandThread.joinable()) CommandThread.join();
  Command.reset();
}

}  // namespace qvcal
