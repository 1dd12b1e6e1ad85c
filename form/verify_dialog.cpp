#include "form/verify_dialog.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "base/shell_command.h"
#include "cal/load_command.h"
#include "cal/reference_meter.h"
#include "cal/run_context.h"
#include "certificate/certificate_settings.h"
#include "form/main_form.h"
#include "form/number_text.h"
#include "journal/journal_file.h"
#include "meter/meter.h"
#include "meter/meter_poller.h"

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
  StopMeter();
  // A retired poller may be waiting in the sink for this thread: let its message through.
  while (!Retired.empty()) {
    std::erase_if(Retired, [](const auto& R) { return R->Finished(); });
    Form.FormView().ProcessPendingMessages();
    std::this_thread::yield();
  }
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
  OwnMa.clear();
  // A run is recorded under the transmitter's serial; without one nothing starts.
  if (!Form.EnsureSerial()) return Fail(TTransmitterDialog::kNeedSerial);
  if (!PrepareContext(static_cast<int>(cycles), tolerance)) return;
  Meter = nullptr;
  if (!MeterAddress.empty()) return StartMeter();
  BeginStep();
}

bool TVerifyDialog::PrepareContext(int Cycles, double TolerancePct) {
  RunContext = nullptr;
  const journal::TJournalLocation where = journal::JournalLocation();
  if (where.Off) return true;
  cal::TRunContextInput in;
  in.Today = journal::UtcTimeNow().substr(0, 10);
  in.AllowOverdue = AllowOverdue;
  // What the transmitter dialog holds, unless the run was given its own.
  const TTransmitterEntry& entry = Form.Entry();
  in.OperatorName = OperatorName.empty() ? entry.Operator : OperatorName;
  in.Figures.Cycles = Cycles;
  in.Figures.TolerancePct = TolerancePct;
  in.Figures.SteadyReadings = Rule.Count;
  in.Figures.SteadySpread = Rule.Spread;
  in.Figures.SettleTimeoutS = static_cast<double>(Rule.Timeout.count()) / 1000.0;
  in.Figures.SteadyIntervalMs = static_cast<long>(Rule.Interval.count());
  in.Conditions = Conditions.TemperatureC || Conditions.HumidityPct
                      ? Conditions
                      : cal::TConditions{entry.TemperatureC, entry.HumidityPct};
  in.InstrumentsFile = certificate::InstrumentsPath();
  cal::TRunContext run;
  try {
    run = cal::BuildRunContext(*journal::OpenJournal(where), in);
  } catch (const std::exception& e) {
    Fail(std::string("Журнал калибровки недоступен: ") + e.what() + "; поверка не начата");
    return false;
  }
  // A verdict against a reference whose calibration has expired proves nothing.
  if (run.Refused) {
    const cal::TOverdueReference& r = run.Overdue.front();
    Fail("Срок поверки эталона " + r.Name + " (зав. № " + r.Serial + ", свидетельство " +
         r.Certificate + ") истёк " + r.Due + "; поверка не начата");
    return false;
  }
  RunContext = run.Context;
  return true;
}

// What the meter's poller hands to the window's thread; the poller's callbacks hold it, not
// the dialog, so that a poller still ending after a stop touches nothing else.
struct TVerifyDialog::TMeterLink {
  std::mutex Mutex;        // guards all of it
  bool Abandoned = false;  // no longer the dialog's meter: report nothing
  bool Opened = false;
  meter::TMeterIdentity Identity;
  std::string OpenError;
  std::vector<double> Readings;
  std::string ReadError;
};

void TVerifyDialog::StartMeter() {
  meter::TMeterSource source;
  std::string error;
  // "cmd:" runs a command that prints one reading in mA, as qvctl's --meter-cmd does.
  static constexpr std::string_view kCommandPrefix = "cmd:";
  if (MeterAddress.rfind(kCommandPrefix, 0) == 0) {
    source = meter::CommandMeterSource(MeterAddress.substr(kCommandPrefix.size()));
  } else if (!meter::ParseMeterAddress(MeterAddress, source, error)) {
    return Fail("Эталонный прибор: " + error);
  }
  MeterAddressUsed = source.Describe();
  meter::TMeterOptions options;
  options.Timeout = std::chrono::milliseconds(3000);
  auto link = std::make_shared<TMeterLink>();
  Link = link;
  State_ = TState::ConnectingMeter;
  PromptText = kConnectingMeter;
  const intptr_t token = ++RunToken;
  TFormSink& sink = Form.FormSink();
  Poller = std::make_unique<meter::TMeterPoller>(
      [source, options](meter::TMeterIdentity& Id, std::string& Error) {
        std::unique_ptr<meter::TMeter> m = meter::OpenMeter(source, options, Error);
        if (m && !m->Identify(Id, Error)) m.reset();
        return m;
      },
      [link, &sink, token](const meter::TMeter* M, const meter::TMeterIdentity& Id,
                           const std::string& Error) {
        {
          std::lock_guard<std::mutex> lock(link->Mutex);
          if (link->Abandoned) return false;
          link->Opened = M != nullptr;
          link->Identity = Id;
          link->OpenError = Error;
        }
        // Waits until the window's thread has taken it; a dialog that stops meanwhile pumps
        // the window's messages until its retired pollers have ended, this send among them.
        sink.SendMessage(WM_DIALOG_WORKER, token, 0);
        std::lock_guard<std::mutex> lock(link->Mutex);
        return !link->Abandoned;
      },
      std::max(Rule.Interval, std::chrono::milliseconds(1)),
      [link](const meter::TMeterReading& R) {
        std::lock_guard<std::mutex> lock(link->Mutex);
        if (R.Ok) {
          link->Readings.push_back(R.Ma);
        } else {
          link->ReadError = R.Error;
        }
      });
  Changed();
}

void TVerifyDialog::MeterOpened() {
  meter::TMeterIdentity id;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(Link->Mutex);
    if (!Link->Opened) error = Link->OpenError;
    id = Link->Identity;
  }
  if (!error.empty()) return Fail("Эталонный прибор не отвечает: " + error);
  // The register of reference instruments that qvctl uses: a meter not in it is used, and
  // recorded as such.
  journal::TJson instruments;
  if (std::ifstream file(certificate::InstrumentsPath(), std::ios::binary); file) {
    instruments = journal::TJson::parse(file, nullptr, false);
    if (instruments.is_discarded()) instruments = nullptr;
  }
  Meter = cal::MeterRecordJson(id, MeterAddressUsed, cal::MatchMeter(id, instruments));
  BeginStep();
}

void TVerifyDialog::StopMeter() {
  // Pollers stopped before that have ended by now, most likely: let them go.
  std::erase_if(Retired, [](const auto& R) { return R->Finished(); });
  if (!Poller) return;
  {
    std::lock_guard<std::mutex> lock(Link->Mutex);
    Link->Abandoned = true;
  }
  // Never joined here: its thread may be inside an identification, or sending the very
  // message this call runs in.
  Poller->RequestStop();
  Retired.push_back(std::move(Poller));
  Link.reset();
}

bool TVerifyDialog::TakeMeterReadings(std::vector<double>& Readings, std::string& Error) {
  std::lock_guard<std::mutex> lock(Link->Mutex);
  Readings.swap(Link->Readings);
  Link->Readings.clear();
  Error = Link->ReadError;
  return Error.empty();
}

void TVerifyDialog::BeginStep() {
  const cal::TVerifyStep& step = Session->Current();
  const cal::TRow& row = Session->Rows()[static_cast<size_t>(step.Row)];
  const std::string load = Decimal(row.LoadTf, 2) + " тс";
  ++RunToken;
  Point.reset();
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
  if (State_ == TState::ConnectingMeter) {
    if (WParam == RunToken && Link) MeterOpened();
    return;
  }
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
  // What the meter read while the load was being brought on says nothing about it.
  if (Link) {
    std::vector<double> stale;
    std::string error;
    TakeMeterReadings(stale, error);
    if (!error.empty()) return Fail("Эталонный прибор: " + error + "; результат не записан");
  }
  Point.emplace(Rule, Link ? std::optional<cal::TSteadyRule>(Rule) : std::nullopt, TClock::now());
  PromptText = kWaitingSteady;
  Changed();
}

void TVerifyDialog::LiveValueAt(double Ma, TClock::time_point Now) {
  if (State_ != TState::Measuring || !Point) return;
  // The point's rule is the calibration core's, as qvctl reads it: the transmitter's own
  // value until steady, then the meter's readings (the latest one when a reading is due);
  // what the meter read before the transmitter settled says nothing.
  std::vector<double> meterMa;
  if (Link) {
    std::string error;
    if (!TakeMeterReadings(meterMa, error)) {
      return Fail("Эталонный прибор: " + error + "; результат не записан");
    }
  }
  const bool meterPhase = Point->Phase() == cal::TSteadyPoint::TPhase::Meter;
  Point->Own(Ma, Now);
  if (meterPhase && !meterMa.empty()) Point->Meter(meterMa.back(), Now);
  const cal::TSteadyPoint::TPhase phase = Point->Check(Now);
  if (phase == cal::TSteadyPoint::TPhase::TimedOut) {
    return Fail("Показания не установились за " +
                Decimal(Point->Rule().Timeout.count() / 1000.0, 0) + " с (" +
                StepName(Session->Current()) + "); результат не записан");
  }
  if (phase != cal::TSteadyPoint::TPhase::Steady) return;
  OwnMa.push_back(Point->OwnValue());
  const cal::TVerifyPoint p = Session->Record(Point->ResultValue());
  PointLines.push_back("Строка " + std::to_string(p.Step.Row) + " (" + Decimal(p.LoadTf, 2) +
                       " тс, " + Decimal(p.ExpectedMa, 2) + " мА), " +
                       (p.Step.Direction == cal::TDirection::Up ? "вверх" : "вниз") +
                       (Session->Cycles() > 1 ? ", цикл " + std::to_string(p.Step.Cycle) : "") +
                       ": " + Decimal(p.ReadMa, 3) + " мА, погрешность " +
                       Decimal(p.ErrorPct, 3, true) + " % — " + (p.Pass ? "годен" : "не годен") +
                       (Link ? "; датчик " + Decimal(OwnMa.back(), 3) + " мА" : ""));
  if (Session->Done()) return Finish();
  BeginStep();
}

void TVerifyDialog::Finish() {
  const cal::TVerifyResult r = Session->Result();
  Result_ = r;
  State_ = TState::Done;
  Point.reset();
  VerdictText = std::string(r.Pass ? "Годен" : "Не годен") + " (допуск " +
                Decimal(r.TolerancePct, 3) + " % диапазона " + Decimal(r.SpanMa, 2) +
                " мА): наибольшая погрешность " + Decimal(r.LargestErrorPct, 3, true) +
                " %, гистерезис " + OptionalPct(r.HysteresisPct) + ", повторяемость " +
                OptionalPct(r.RepeatabilityPct);
  // A run that reached its verdict, passed or failed, is a result to keep.
  StopMeter();
  journal::TJson context = RunContext.is_object() ? RunContext : journal::TJson::object();
  if (!Meter.is_null()) context["instruments"].push_back(Meter);
  const std::string error = Form.RecordVerification(
      cal::VerificationRecordJson(r, Session->Run(), OwnMa, Meter.is_null() ? nullptr : &Meter),
      context);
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
  StopMeter();
  StopCommand();
  ++RunToken;
  State_ = TState::Idle;
  Session.reset();
  Point.reset();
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
