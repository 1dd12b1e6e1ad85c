// The window's verification dialog, without a toolkit: the rows of the point table in use are
// verified up and back down, for a number of cycles, against a tolerance in % of span, as
// qvctl verify does (cal/verification.h). For each step the operator brings the load on and
// confirms, or the force machine's command runs (cal/load_command.h, as qvctl's --on-load);
// then the live value is waited for until it is steady (cal/steady_reading.h). The points'
// errors and the verdict are shown, and a run that reached its verdict is recorded in the
// journal. The Qt and the Win32 dialog draw this model and forward the operator's input; every
// rule and text is here.
//
// Threads: every call on the window's thread. The force machine's command runs on a thread of
// its own, and the reference meter is opened, identified and read on its poller's thread; both
// report through the form's sink (WM_DIALOG_WORKER), so that the window never waits on them.
// While the meter is being reached the dialog says so (kConnectingMeter) and takes only
// "Остановить", as during any step of a run.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cal/run_context.h"
#include "cal/steady_point.h"
#include "cal/verification.h"
#include "form/lab_dialog_hooks.h"
#include "journal/journal_record.h"

namespace qvcal::meter {
class TMeterPoller;
}

namespace qvcal {

class TMainForm;

class TVerifyDialog : public TLabObserver {
 public:
  using TClock = cal::TSteadyWait::TClock;

  // Texts that the dialog shows.
  static constexpr const char* kTitle = "Поверка датчика";
  static constexpr const char* kRunLabel = "Прогон:";
  static constexpr const char* kAsFound = "до регулировки";
  static constexpr const char* kAsLeft = "после регулировки";
  static constexpr const char* kCyclesLabel = "Циклов (1..10):";
  static constexpr const char* kToleranceLabel = "Допуск, % диапазона:";
  static constexpr const char* kCommandLabel = "Команда нагружения ({load} - нагрузка, тс):";
  static constexpr const char* kMeterLabel = "Эталонный прибор (serial:, tcp:, cmd:):";
  static constexpr const char* kStart = "Начать";
  static constexpr const char* kConfirm = "Нагрузка приложена";
  static constexpr const char* kStop = "Остановить";
  static constexpr const char* kClose = "Закрыть";
  static constexpr const char* kNotConnected = "Датчик не подключён";
  static constexpr const char* kNoSpan =
      "Для поверки нужны хотя бы две строки, у первой и последней разный ток";
  static constexpr const char* kBadCycles = "Число циклов: целое от 1 до 10";
  static constexpr const char* kBadTolerance = "Допуск: число больше нуля";
  static constexpr const char* kWaitingSteady = "Ожидание установившегося значения...";
  static constexpr const char* kStopped = "Поверка остановлена; результат не записан";
  static constexpr const char* kDeviceGone = "Связь с датчиком потеряна; результат не записан";
  static constexpr const char* kRecorded = "Результат записан в журнал";
  static constexpr const char* kConnectingMeter = "Подключение к прибору...";
  static constexpr int kMaxCycles = 10;

  enum class TState { Idle, ConnectingMeter, WaitingLoad, LoadRunning, Measuring, Done };

  // Opens on the main form: follows its live values until destroyed.
  explicit TVerifyDialog(TMainForm& Form);
  ~TVerifyDialog() override;
  TVerifyDialog(const TVerifyDialog&) = delete;
  TVerifyDialog& operator=(const TVerifyDialog&) = delete;

  // Called after every change of what the dialog shows (the view redraws from the getters).
  std::function<void()> OnChanged;

  // The settings, as the operator types them (a decimal comma is accepted).
  bool AsFound = false;
  std::string CyclesText = "1";
  std::string ToleranceText = "0.1";
  std::string LoadCommand;  // empty: the operator brings the load on and confirms
  // The reference meter (meter/meter.h: "serial:PORT", "tcp:HOST[:PORT]", or "cmd:COMMAND"
  // printing one reading in mA); empty: the readings are the transmitter's own. Its readings
  // are the result, the transmitter's value beside.
  std::string MeterAddress;
  cal::TSteadyRule Rule = cal::DefaultCurrentRule();
  // Recorded with the run (cal/run_context.h): the room's conditions, and whether a reference
  // past its due date may be used (the override is recorded with the operator's name). Left
  // unset, the conditions and the operator are those of the transmitter dialog.
  cal::TConditions Conditions;
  bool AllowOverdue = false;
  std::string OperatorName;

  // The operator's input.
  void StartClick();
  void ConfirmClick();  // the load is on
  void StopClick();

  // What the view shows.
  TState State() const { return State_; }
  bool Running() const { return State_ != TState::Idle && State_ != TState::Done; }
  bool SettingsEnabled() const { return !Running(); }
  bool StartEnabled() const { return !Running(); }
  bool ConfirmEnabled() const { return State_ == TState::WaitingLoad; }
  bool StopEnabled() const { return Running(); }
  const std::string& Prompt() const { return PromptText; }
  const std::vector<std::string>& Lines() const { return PointLines; }
  const std::string& Verdict() const { return VerdictText; }
  // The run under way (null: none): its rows, steps and the step to do next.
  const cal::TVerifySession* Run() const { return Session.get(); }
  // The meter's record of the run (null: none).
  const journal::TJson& MeterRecord() const { return Meter; }
  // The run's figures once it has its verdict.
  const std::optional<cal::TVerifyResult>& Result() const { return Result_; }

  // TLabObserver (the main form calls these).
  void LiveValue(double Ma) override { LiveValueAt(Ma, TClock::now()); }
  void DeviceGone() override;
  void WorkerMessage(intptr_t WParam, intptr_t LParam) override;
  // A live value taken at Now (tests give the time).
  void LiveValueAt(double Ma, TClock::time_point Now);

 private:
  struct TCommandRun;
  struct TMeterLink;

  void Changed();
  void Fail(const std::string& Text);
  void BeginStep();
  void StartMeasuring();
  void Finish();
  std::string StepName(const cal::TVerifyStep& Step) const;
  void StopCommand();
  bool PrepareContext(int Cycles, double TolerancePct);
  // Starts reaching the meter on its poller's thread; MeterOpened goes on when it has.
  void StartMeter();
  void MeterOpened();
  void StopMeter();
  // The meter's readings since the last call; false with Error when it failed.
  bool TakeMeterReadings(std::vector<double>& Readings, std::string& Error);

  TMainForm& Form;
  TState State_ = TState::Idle;
  std::unique_ptr<cal::TVerifySession> Session;
  std::optional<cal::TSteadyPoint> Point;  // the point being read (cal/steady_point.h)
  std::optional<cal::TVerifyResult> Result_;
  std::string PromptText;
  std::vector<std::string> PointLines;
  std::string VerdictText;
  // The force machine's command under way (null: none), and the run it belongs to.
  std::shared_ptr<TCommandRun> Command;
  std::thread CommandThread;
  std::thread EndedThread;  // a worker whose report has come, ending
  intptr_t RunToken = 0;
  // The reference meter's poller (null: none) and what it hands over (TMeterLink, shared with
  // its thread). A poller stopped goes to Retired, still ending on its thread (a reading or an
  // identification under way takes up to the meter's time-out), and is joined once it has.
  std::unique_ptr<meter::TMeterPoller> Poller;
  std::shared_ptr<TMeterLink> Link;
  std::vector<std::unique_ptr<meter::TMeterPoller>> Retired;
  std::string MeterAddressUsed;  // as the record names it
  journal::TJson Meter;          // its record (identity, address, register)
  journal::TJson RunContext;     // the register, procedure, conditions and overrides of the run
  std::vector<double> OwnMa;     // per point, beside the meter's reading
};

}  // namespace qvcal
