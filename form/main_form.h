// The operator window's behaviour, free of any toolkit: its state, every handler of its
// controls and of the workers' messages, the table commands, the busy and close rules, and the
// ownership of discovery and of the connection fields (the device objects discovery creates).
// It reaches the screen only through TMainFormView; form/main_form_view.h says how a view
// drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cal/point_check.h"
#include "cal/row.h"
#include "discovery/connection.h"
#include "discovery/protocol_determinate.h"
#include "form/form_settings.h"
#include "form/form_types.h"
#include "form/input_rules.h"
#include "form/lab_dialog_hooks.h"
#include "form/main_form_view.h"
#include "form/operation_view.h"
#include "form/point_table_model.h"
#include "form/transmitter_dialog.h"

namespace qvcal {

// Kept out of this header, which the windows include: the journal's JSON (named only, by
// nlohmann's declarations header) and the write sequence's details.
namespace journal {
struct TJournalRecord;
using TJson = nlohmann::ordered_json;
}  // namespace journal
namespace cal {
struct TTableChangeOptions;
struct TTableChangeOutcome;
class TTransmitter;
}  // namespace cal

class TMainForm {
 public:
  // Texts that the window shows.
  static constexpr const char* kCaption = "Калибровка QV v2.2";
  static constexpr const char* kTableActive = "Таблица активна";
  static constexpr const char* kTableInactive = "Таблица не активна";
  static constexpr const char* kPointsError = "Некорректно расставлены точки";
  static constexpr const char* kCannotWrite = "Невозможно записать таблицу";
  static constexpr const char* kTooManyPoints = "Превышено допустимое количество точек";
  static constexpr const char* kNoZero = "Не указан ноль";
  static constexpr const char* kOperationFailed = "Ошибка при выполнении операции";
  // What status panel 0 says while no transmitter is connected and the button is down.
  static constexpr const char* kSearching = "Поиск датчика...";
  static constexpr const char* kLinkLost = "Связь потеряна, поиск...";
  static constexpr const char* kPortInUse = "Порт занят другой программой";
  // What panel 2 shows when the first family's identification could not be read.
  static constexpr const char* kIdentError = "Ошибка";
  // Questions before what cannot be undone from the window.
  static constexpr const char* kConfirmTitle = "Подтверждение";
  static constexpr const char* kEraseQuestion = "Удалить таблицу из датчика?";
  static constexpr const char* kReplaceQuestion = "Файл уже существует. Заменить его?";
  // The transmitter's own table could not be read and kept: nothing is replaced.
  // A table change that did not go as asked: what the transmitter holds afterwards.
  static constexpr const char* kHoldsBefore = "В датчике осталась прежняя таблица.";
  static constexpr const char* kHoldsSame = "В датчике уже такая же таблица.";
  static constexpr const char* kHoldsOther =
      "В датчике другая таблица: не записанная и не прежняя.";
  static constexpr const char* kHoldsUnknown =
      "Таблицу датчика прочитать не удалось: в нём может быть и новая, и прежняя таблица.";
  static constexpr const char* kBeforeKeptIn = "Прежняя таблица сохранена в файле ";
  static constexpr const char* kReadBackDiffers =
      "Таблица, прочитанная из датчика, не совпадает с записанной.";
  static constexpr const char* kStillActive =
      "Таблица восстановлена, но осталась активной: удалите таблицу, чтобы закончить.";
  static constexpr const char* kJournalFailed =
      "Журнал калибровки не записан; таблица не записана: ";
  static constexpr const char* kFileRefused =
      "Файл не является таблицей калибровки или повреждён; таблица не загружена";
  static constexpr const char* kBackupFailed =
      "Невозможно прочитать и сохранить таблицу датчика; таблица не записана";
  // Initial state of the settings.
  static constexpr const char* kInitialStress = "20.00";
  static constexpr int kCountMin = qvcal::kCountMin;
  static constexpr int kCountMax = qvcal::kCountMax;
  static constexpr int kInitialCount = 5;
  static constexpr int kProgressMax = 15;
  // SetPortBox's Top with the combo box shown and hidden.
  static constexpr int kPortBoxTopShown = 76;
  static constexpr int kPortBoxTopHidden = 98;

  // Where every window created from now on takes its remembered settings at start-up and
  // writes them at Shutdown; empty (the start): nothing remembered. Set once by the program's
  // entry (base/user_folders.h names the user's file), or by a test.
  static void RememberSettingsIn(std::filesystem::path File);

  // Runs the start-up. View and Sink must outlive the object. Lists: where discovery takes its
  // candidate ports (empty: the machine's own lists).
  TMainForm(TMainFormView& FormView, TFormSink& FormSink, TPortLists Lists = {});
  // Shutdown, if the view has not run it.
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // The port name the fixed-port box starts with when nothing is remembered ("COM1" on Windows).
  static std::vector<std::string> DefaultPortNames();
  // What the fixed-port box offers: the name the box holds (the remembered one) first, then the
  // machine's serial ports from the same lists discovery searches (Windows: the registry's
  // SERIALCOMM, else the DOS device names; Linux: the port folder and the kernel's serial
  // devices, else the device nodes), by name. The core gives them to the view at start-up and
  // whenever the box is checked.
  std::vector<std::string> PortNames() const;
  // Panel 0's words for a fixed port that cannot be used, "" when it opens.
  static std::string PortProblemText(TOpenFailure Why, const std::string& Name);

  // The window's fields.
  bool Connected = false;  // from the end of WMConnected until WMDisconnected: the lamp's colour
  TConnection Conn;        // PortInfo, Dev2, Dev2_1
  std::unique_ptr<TProtocolDet> Detector;  // null after Shutdown
  TPointTableModel PointTable;

  // The controls' states as the core last set them or the operator last changed them.
  bool ConBtnDown() const { return ConBtnIsDown; }
  // The range the live value and the next first-family table use now (the second family always
  // 0..24), and the one the operator chose, which holds across connects and downloads.
  bool Mode24Selected() const { return Mode24IsSelected; }
  bool Mode24Chosen() const { return Mode24ByOperator; }
  int CountPosition() const { return Count; }
  std::string PortText() const { return PortEdtText; }
  // What a later start restores: the controls' states now.
  TFormSettings Settings() const;
  TRgb LampColour() const { return Connected ? clGreen : clRed; }

  // Handlers of the operator's input (window's thread), each given the control's new state.
  void ConBtnClick(bool Down);
  void SetPortBoxClick(bool Checked);
  void SetPortEdtChange(const std::string& Text);
  // Position: the up-down's new position (1..30).
  void CountControlClick(int Position);
  // Text: the edit's text with every position left blank as a space.
  void StressEditChange(const std::string& Text);
  // The operator selected RadioButton1 (Mode24 false) or Mode24.
  void ModeClick(bool Mode24);
  void TableMouseDown(int X, int Y);
  void TableEditExit();
  // Table commands.
  void DownloadClick();
  void SetNullClick();
  void ResetNullClick();
  void EraseTableClick();
  void SaveBtnClick();
  void LoadBtnClick();

  // The workers' messages (and the window's own) arrive here, on the window's thread.
  intptr_t HandleMessage(unsigned Msg, intptr_t WParam, intptr_t LParam);

  // The operator wants to close the window: false while a handler is under way (the core
  // calls View.PostClose() once it has returned).
  bool CloseQuery();
  // Releases waiting workers, then ends discovery and the device objects in the order the
  // connection requires. Runs once; afterwards no handler does anything.
  void Shutdown();
  bool ShutDown() const { return ShutDownDone; }
  // A handler is under way. Operator input that arrives meanwhile (a click queued during a
  // table transfer) is dropped, never run afterwards.
  bool Busy() const { return BusyCount > 0; }

  // The lab dialogs (form/verify_dialog.h, form/journal_dialog.h). Observe: the one dialog
  // that follows the live values now (null: none).
  void Observe(TLabObserver* Observer) { LabObserver = Observer; }
  TFormSink& FormSink() { return Sink; }
  TMainFormView& FormView() { return View; }
  // 1 first family, 2 second family, 0 none connected.
  int ConnectedFamily() const { return Connected ? Family() : 0; }
  // The identification (first family) or mode (second) of the transmitter connected.
  std::string TransmitterName() const;
  // What the operator entered for the transmitter on the bench (form/transmitter_dialog.h).
  // It holds across a reconnect of the same transmitter (a lost link found again with the
  // same family and identification) and is cleared, but for the operator, when another one
  // connects or the operator releases "Связь" (the next transmitter may be any). Entered while
  // none is connected, it is for the next one.
  const TTransmitterEntry& Entry() const { return EntryNow; }
  void SetEntry(const TTransmitterEntry& Entry);
  // A serial is entered, or the transmitter dialog asks for it now: false when the operator
  // cancelled it (the operation that asked then leaves the transmitter untouched).
  bool EnsureSerial();
  // The window's setting for where the records are kept (a database file or a postgresql://
  // URL; "" the default), remembered in the settings and applied through
  // journal::SetConfiguredStore. A URL's password is left out: libpq takes it from its
  // password file or its environment.
  const std::string& RecordsSetting() const { return RecordsWhere; }
  void SetRecordsSetting(const std::string& Where);
  // Appends a verification's record (its figures as cal::VerificationJson gives them) with the
  // rows of the point table; "" when written, else why not.
  // Context: what the run used ({"instruments": [...]}; null: nothing).
  std::string RecordVerification(const journal::TJson& Figures, const journal::TJson& Context);
  // Puts a recorded table back into the transmitter (form/restore_command.cpp): the record's
  // own table, or (Before) the table found before it was written. "" when the transmitter
  // holds it afterwards, else the reason, which the operator has been shown.
  std::string RestoreRecord(const journal::TJson& Record, bool Before);

  // Operations of the window (window's thread).
  void DisableControls();
  void EnableControls();
  void SetFamilyCaptions(bool SecondFamily);
  void ShowProgress(int Value);
  void BoxChecked(int Index, bool& bValue, double rValue, int32_t& hwValue);

 private:
  class TDeviceSink;

  void FormCreate(TPortLists Lists);
  // Puts remembered settings on the controls, through the same handlers as the operator's input.
  void RestoreSettings(const TFormSettings& Remembered);
  // Looks at the fixed port before a search: a reason the operator can mend goes into the error
  // box; returns panel 0's words for any port that cannot be used ("" when it opens).
  std::string CheckFixedPort();
  void FillPortList();
  // Runs a handler; a failure it raises is shown in the error box; a close asked for
  // meanwhile is passed on afterwards.
  void Guarded(const std::function<void()>& Handler);
  // Runs a handler of the operator's input unless an operation is under way; Drain: a device
  // operation, after which the input queued while it ran is let through (and so dropped)
  // before it counts as ended. False when the input was dropped.
  bool Input(const std::function<void()>& Handler, bool Drain = false);
  // 1 first family, 2 second family, 0 neither.
  int Family() const;
  // The device of the family discovery found is still connecting or connected: a message
  // that was queued before it stopped is stale.
  bool DeviceActive() const;

  void WMRawValue(intptr_t WParam);
  void WMConnected();
  void WMDisconnected();
  void WMLinkLost();
  void WMCurrentValue(intptr_t WParam);

  void Download();
  void SetNull();
  void SaveTable();
  void LoadTable();
  // Whether a device object showed a message of its own since the last call.
  bool TakeDeviceReport();
  // Status panel 3 from the transmitter's answer.
  void RefreshTableState();
  // The point table's rows in use (0..EnabledItems) as the calibration core takes them: a
  // marked row carries its captured code, any other none.
  std::vector<cal::TRow> TableRows() const;
  // The connected transmitter through the core's family-neutral interface; null without one.
  std::unique_ptr<cal::TTransmitter> Transmitter();
  // Sends Image through the core's write sequence with the progress panel shown; says in the
  // error box what went wrong (and which table the transmitter holds), or shows the new table
  // as a fresh connection does. True when written.
  bool WriteImage(const std::vector<uint8_t>& Image, journal::TJournalRecord& Record,
                  const cal::TTableChangeOptions& Options);
  bool WriteImage(const std::vector<uint8_t>& Image, journal::TJournalRecord& Record);
  // The operator's text for a table change that did not succeed, and any warning of one that
  // did, in the error box.
  void ShowOutcome(const cal::TTableChangeOutcome& Outcome, const char* SendFailed);

  // The calibration journal (form/form_journal.cpp): the record of a table command begun now,
  // and its append with the reason of a failure ("" when done). A journal that cannot be
  // written is said in the error box, once a session, and the work goes on.
  journal::TJournalRecord BeginRecord(const char* Operation);
  void AppendRecord(journal::TJournalRecord& Record, const std::string& Reason,
                    std::chrono::steady_clock::time_point Started);

  // The window's view, through which a box opened during an operation first lets the queued
  // input through (the point table's model reports to the window's view itself).
  TOperationView View;
  TFormSink& Sink;
  // What discovery and the device objects report through: the window's sink, remembering
  // whether a device showed a message of its own.
  std::unique_ptr<TDeviceSink> DeviceSink;
  TPortLists PortLists;  // the lists discovery searches, for the fixed-port box

  bool ConBtnIsDown = false;
  bool Mode24IsSelected = true;
  bool Mode24ByOperator = true;  // the range the operator last chose (or the remembered one)
  bool PortBoxChecked = false;
  int Count = kInitialCount;
  std::string PortEdtText;
  std::string StressText = kInitialStress;  // the maximum load's digits as last entered
  std::filesystem::path SettingsFile;       // empty: nothing remembered
  int BusyCount = 0;  // handlers under way (nested ones counted): the window must not go now
  bool CloseRequested = false;
  bool ShutDownDone = false;
  std::string Ident;           // the first family's identification, read when it connected
  bool JournalWarned = false;  // the error box has said that the journal cannot be written
  bool Tracing = false;        // this window started the frame trace (QVCAL_TRACE)
  TLabObserver* LabObserver = nullptr;
  TTransmitterEntry EntryNow;
  std::string RecordsWhere;
  // The transmitter the entry was made for (family and identification); empty: the next one
  // connected.
  std::string EntryUnit;
  // The family and identification of the transmitter connected.
  std::string UnitKey() const;
  // A transmitter has connected: the entry stays if it is the one it was made for.
  void EntryConnected();
  // The next transmitter may be any: all but the operator goes.
  void ClearEntry();
};

}  // namespace qvcal
