#include "form/main_form.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>

#include "cal/live_current.h"
#include "cal/table_write.h"
#include "form/number_text.h"
#include "form/port_advice.h"
#include "journal/journal_record.h"
#include "link/frame_trace.h"
#include "link/port_probe.h"
#include "link/rs_level.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal {

namespace {

// Counts a handler under way for as long as it runs.
class TBusy {
 public:
  explicit TBusy(int& Counter) : Count(Counter) { ++Count; }
  ~TBusy() { --Count; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  int& Count;
};

// Characters, not bytes, of a UTF-8 text.
size_t CharCount(const std::string& Text) {
  size_t n = 0;
  for (const char c : Text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

// Discovery and the device objects report through the window's sink; a device that shows a
// message of its own (a file of the wrong kind) leaves a note here, so that the handler that
// called it does not report the same failure again.
class TMainForm::TDeviceSink : public TWindowSink {
 public:
  explicit TDeviceSink(TFormSink& FormSink) : Window(FormSink) {}

  intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) override {
    return Window.SendMessage(Msg, WParam, LParam);
  }
  void ShowErrorBox(const std::string& Text) override {
    Reported.store(true, std::memory_order_release);
    Window.ShowErrorBox(Text);
  }
  // Whether a device reported a failure since the last call.
  bool TakeReported() { return Reported.exchange(false, std::memory_order_acq_rel); }

 private:
  TFormSink& Window;
  std::atomic<bool> Reported{false};
};

std::vector<std::string> TMainForm::DefaultPortNames() {
#ifdef _WIN32
  return {"COM1"};
#else
  // A bench transmitter hangs on a USB adapter far more often than on a built-in port.
  return {"ttyUSB0"};
#endif
}

std::vector<std::string> TMainForm::PortNames() const {
  std::vector<std::string> names;
  auto add = [&names](const std::string& Name) {
    if (!Name.empty() && std::find(names.begin(), names.end(), Name) == names.end()) {
      names.push_back(Name);
    }
  };
  add(PortEdtText);
  // Discovery's own sources, in its order: the first list, else the fallback.
  TRSLevel lister([](bool, const uint8_t*, uint32_t) {});  // never opened: lists only
  const auto list = [&lister](const TPortLists::TLister& Injected, bool First,
                              TRSLevel::TPortList& Paths) {
    Paths.clear();
    if (Injected) return Injected(&Paths);
    return First ? lister.ListPortsFromRegistry(&Paths) : lister.ListPortsFromDosDevices(&Paths);
  };
  TRSLevel::TPortList paths;
  if (list(PortLists.FromRegistry, true, paths) <= 0 &&
      list(PortLists.FromDosDevices, false, paths) <= 0) {
    paths.clear();
  }
  for (const std::string& path : paths) add(TRSLevel::PortNameFromPath(path));
  return names;
}

bool TMainForm::WriteImage(const std::vector<uint8_t>& Image, journal::TJournalRecord& Record) {
  return WriteImage(Image, Record, cal::TTableChangeOptions{});
}

void TMainForm::FillPortList() {
  View.SetItems(TControl::SetPortEdt, PortNames());
}

TMainForm::TMainForm(TMainFormView& FormView, TFormSink& FormSink, TPortLists Lists)
    : PointTable(FormView),
      View(FormView, [this] { return BusyCount > 0; }),
      Sink(FormSink),
      DeviceSink(std::make_unique<TDeviceSink>(FormSink)),
      PortLists(Lists),
      PortEdtText(DefaultPortNames().front()) {
  FormCreate(std::move(Lists));
}

bool TMainForm::TakeDeviceReport() {
  return DeviceSink->TakeReported();
}

TMainForm::~TMainForm() {
  Shutdown();
}

namespace {

// Process-wide: one program has one user and one window at a time.
std::filesystem::path& RememberedSettingsFile() {
  static std::filesystem::path file;
  return file;
}

}  // namespace

void TMainForm::RememberSettingsIn(std::filesystem::path File) {
  RememberedSettingsFile() = std::move(File);
}

TFormSettings TMainForm::Settings() const {
  TFormSettings s;
  s.FixedPort = PortBoxChecked;
  s.PortName = PortEdtText;
  s.Mode24 = Mode24ByOperator;
  s.MaxLoad = IsMaxLoadText(StressText) ? StressText : kInitialStress;
  s.Points = Count;
  s.Operator = EntryNow.Operator;
  s.Records = RecordsWhere;
  return s;
}

void TMainForm::RestoreSettings(const TFormSettings& Remembered) {
  if (!Remembered.PortName.empty()) {
    View.SetText(TControl::SetPortEdt, Remembered.PortName);
    SetPortEdtChange(Remembered.PortName);
  }
  if (Remembered.FixedPort) {
    View.SetChecked(TControl::SetPortBox, true);
    SetPortBoxClick(true);
  }
  View.SetChecked(Remembered.Mode24 ? TControl::Mode24 : TControl::RadioButton1, true);
  ModeClick(Remembered.Mode24);
  if (IsMaxLoadText(Remembered.MaxLoad)) {
    View.SetText(TControl::StressEdit, Remembered.MaxLoad);
    StressEditChange(Remembered.MaxLoad);
  }
  View.SetText(TControl::CountControl, std::to_string(Remembered.Points));
  CountControlClick(Remembered.Points);
  EntryNow.Operator = Remembered.Operator;
  SetRecordsSetting(Remembered.Records);
}

void TMainForm::FormCreate(TPortLists Lists) {
  PointTable.OnBoxChecked = [this](int Index, bool& bValue, double rValue, int32_t& hwValue) {
    BoxChecked(Index, bValue, rValue, hwValue);
  };
  PointTable.SetEnabledItems(-1);
  View.SetVisible(TControl::DownloadPanel, false);
  StressEditChange(kInitialStress);
  Connected = false;
  // QVCAL_TRACE=FILE: every frame of every link into FILE, for service work.
  if (const char* trace = std::getenv("QVCAL_TRACE"); trace && *trace) {
    const std::string error = TFrameTrace::Start(trace);
    if (error.empty()) {
      Tracing = true;
    } else {
      View.ShowErrorBox(error);
    }
  }
  Detector = std::make_unique<TProtocolDet>(DeviceSink.get(), &Conn, std::move(Lists));
  DisableControls();
  SettingsFile = RememberedSettingsFile();
  if (!SettingsFile.empty()) RestoreSettings(LoadFormSettings(SettingsFile));
  FillPortList();
}

void TMainForm::Shutdown() {
  if (ShutDownDone) return;
  ShutDownDone = true;
  // A settings file that cannot be written costs the operator only the retyping next time.
  if (!SettingsFile.empty()) SaveFormSettings(SettingsFile, Settings());
  // Workers waiting for the window are released first: the teardown below joins them.
  Sink.BeginClosing();
  Conn.Shutdown(Detector);
  if (Tracing) TFrameTrace::Stop();
}

bool TMainForm::CloseQuery() {
  if (BusyCount > 0) {
    // A handler is under way further down this thread's stack (a message handler letting
    // waiting messages through, a table transfer repainting): tearing the workers down under
    // it would pull the objects from under its feet. The window closes once it has returned.
    CloseRequested = true;
    return false;
  }
  return true;
}

bool TMainForm::Input(const std::function<void()>& Handler, bool Drain) {
  if (ShutDownDone) return false;
  // A click made during a table write must not run once the write has ended (an erase would
  // take the new table away): input that finds an operation under way is dropped.
  if (BusyCount > 0) return false;
  Guarded([&] {
    Handler();
    // What the operator did while the device worked has been queued by the window meanwhile:
    // it comes through now, still inside the operation, and is dropped.
    if (Drain && !ShutDownDone) View.ProcessPendingMessages();
  });
  return true;
}

void TMainForm::Guarded(const std::function<void()>& Handler) {
  if (ShutDownDone) return;
  {
    TBusy busy(BusyCount);
    try {
      Handler();
    } catch (const std::exception& e) {
      View.ShowErrorBox(*e.what() ? e.what() : kOperationFailed);
    } catch (...) {
      View.ShowErrorBox(kOperationFailed);
    }
  }
  if (BusyCount == 0 && CloseRequested) {
    CloseRequested = false;
    View.PostClose();
  }
}

intptr_t TMainForm::HandleMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  Guarded([&] {
    switch (Msg) {
      case WM_RAW_VALUE:
        WMRawValue(WParam);
        break;
      case WM_CONNECTED:
        WMConnected();
        break;
      case WM_DISCONNECTED:
        WMDisconnected();
        break;
      case WM_LINK_LOST:
        WMLinkLost();
        break;
      case WM_CURRENT_VALUE:
        WMCurrentValue(WParam);
        break;
      case WM_DIALOG_WORKER:
        if (LabObserver) LabObserver->WorkerMessage(WParam, LParam);
        break;
      default:
        break;
    }
  });
  return 0;
}

int TMainForm::Family() const {
  const uint8_t family = Detector ? Detector->DeviceFamily() : TProtocolDet::kFamilyNone;
  if (family < 2) return 1;
  if (family == 2) return 2;
  return 0;
}

bool TMainForm::DeviceActive() const {
  switch (Family()) {
    case 1: {
      qv2::QV2Dev* dev = Conn.Dev2();
      return dev && (dev->Connecting() || dev->Connected());
    }
    case 2: {
      qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
      return dev && (dev->Connecting() || dev->Connected());
    }
    default:
      return false;
  }
}

void TMainForm::DisableControls() {
  View.SetText(TControl::InDataStatic, "");
  for (int i = 0; i < kControlCount; ++i) {
    const int parent = ControlParent(static_cast<TControl>(i));
    if (parent == static_cast<int>(TControl::Panel3) ||
        parent == static_cast<int>(TControl::Panel1)) {
      View.SetEnabled(static_cast<TControl>(i), false);
    }
  }
  View.SetEnabled(TControl::ConBtn, true);
  View.SetEnabled(TControl::SetPortBox, true);
  View.SetEnabled(TControl::SetPortEdt, true);
}

void TMainForm::EnableControls() {
  View.SetText(TControl::InDataStatic, "");
  for (int i = 0; i < kControlCount; ++i) {
    const int parent = ControlParent(static_cast<TControl>(i));
    if (parent == static_cast<int>(TControl::Panel3) ||
        parent == static_cast<int>(TControl::Panel1)) {
      View.SetEnabled(static_cast<TControl>(i), true);
    }
  }
}

void TMainForm::ConBtnClick(bool Down) {
  const bool taken = Input([&] {
    ConBtnIsDown = Down;
    if (Down) {
      // Discovery says nothing until it finds a transmitter; a fixed port that is missing or
      // that another program holds would never answer, which the operator learns at once, at
      // every press. (Looked at before the search starts, which takes the port itself.)
      const std::string problem = PortBoxChecked && !Connected ? CheckFixedPort() : "";
      Detector->Start();
      if (!Connected) View.SetPanelText(0, problem.empty() ? kSearching : problem);
    } else {
      Detector->Stop();
      ClearEntry();
    }
  });
  // The button shows the state that holds.
  if (!taken && !ShutDownDone) View.SetChecked(TControl::ConBtn, ConBtnIsDown);
}

std::string TMainForm::PortProblemText(TOpenFailure Why, const std::string& Name) {
  switch (Why) {
    case TOpenFailure::InUse:
      return kPortInUse;
    case TOpenFailure::NoAccess:
      return "Нет доступа к порту " + Name;
    case TOpenFailure::Missing:
      return "Порт " + Name + " не найден";
    case TOpenFailure::NotSerial:
      // A name that leads to a file or another kind of device: a slip in the name, mended by
      // choosing a port from the list.
      return Name + " — не последовательный порт";
    case TOpenFailure::Other:
      return "Порт " + Name + " не открывается";
    default:
      return "";
  }
}

std::string TMainForm::CheckFixedPort() {
  // The very port the search will probe.
  const std::string path = Detector->ManualPortPath();
  // A port another program of ours holds opens, but only to be taken from it.
  const bool held = TRSLevel::PortInUse(path);
  const TOpenFailure why = held ? TOpenFailure::InUse : ProbePortOpen(path);
  const std::string advice = PortAdvice(why, path);
  if (!advice.empty()) View.ShowErrorBox(advice);
  return PortProblemText(why, TRSLevel::PortNameFromPath(path));
}

void TMainForm::SetPortBoxClick(bool Checked) {
  const bool taken = Input([&] {
    PortBoxChecked = Checked;
    if (Checked) {
      View.SetTop(TControl::SetPortBox, kPortBoxTopShown);
      View.SetVisible(TControl::SetPortEdt, true);
      if (CharCount(PortEdtText) < 4) {
        PortEdtText = DefaultPortNames().front();
        View.SetText(TControl::SetPortEdt, PortEdtText);
      }
      Detector->SetManualPort(PortEdtText);
      Detector->ManualPort = true;
      // Ports plugged in since the start are offered too.
      FillPortList();
      View.FocusControl(TControl::SetPortEdt);
    } else {
      Detector->ManualPort = false;
      View.SetTop(TControl::SetPortBox, kPortBoxTopHidden);
      View.SetVisible(TControl::SetPortEdt, false);
    }
  });
  if (!taken && !ShutDownDone) View.SetChecked(TControl::SetPortBox, PortBoxChecked);
}

void TMainForm::SetPortEdtChange(const std::string& Text) {
  Guarded([&] {
    PortEdtText = Text;
    if (!Detector->ManualPort) return;
    // Shorter names are taken for a name still being typed: the manual port stays.
    if (CharCount(Text) > 3) Detector->SetManualPort(Text);
  });
}

void TMainForm::CountControlClick(int Position) {
  const bool taken = Input([&] {
    Count = Position < kCountMin ? kCountMin : (Position > kCountMax ? kCountMax : Position);
    PointTable.SetEnabledItems(Count);
  });
  if (!taken && !ShutDownDone) View.SetPosition(TControl::CountControl, Count);
}

void TMainForm::StressEditChange(const std::string& Text) {
  Guarded([&] {
    std::string text;
    for (const char c : MaxLoadFieldText(Text)) {
      if (c != ' ') text.push_back(c);
    }
    if (text.find('.') == 0) text.insert(text.begin(), '0');
    const size_t dot = text.find('.');
    if (dot != std::string::npos && dot + 1 == text.size()) text.push_back('0');
    // What is remembered is what the operator typed ("50" as well as "50.00").
    StressText = text;
    double value = 0.0;
    // Only an edit without a single digit fails here (its mask lets nothing else through): it
    // stands for no load.
    if (!ParseNumber(text, value)) value = 0.0;
    PointTable.SetStress(value);
  });
}

void TMainForm::ModeClick(bool Mode24) {
  const bool taken = Input([&] { Mode24IsSelected = Mode24ByOperator = Mode24; });
  if (!taken && !ShutDownDone) {
    View.SetChecked(Mode24IsSelected ? TControl::Mode24 : TControl::RadioButton1, true);
  }
}

void TMainForm::TableMouseDown(int X, int Y) {
  // A tick reads the transmitter.
  Input([&] { PointTable.MouseDown(X, Y); }, true);
}

void TMainForm::TableEditExit() {
  Input([&] { PointTable.EditExit(); });
}

void TMainForm::BoxChecked(int, bool& bValue, double, int32_t& hwValue) {
  if (!bValue) {
    hwValue = -1;
    return;
  }
  int code = 0;
  switch (Family()) {
    case 1: {
      qv2::QV2Dev* dev = Conn.Dev2();
      if (!dev) return;
      code = dev->ReadInputCode();
      break;
    }
    case 2: {
      qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
      if (!dev) return;
      code = dev->ReadInputCode();
      break;
    }
    default:
      return;
  }
  if (code > 0) {
    hwValue = code;
  } else {
    hwValue = -1;
    bValue = false;
  }
}

void TMainForm::ShowProgress(int Value) {
  View.ShowProgress(Value);
}

void TMainForm::WMRawValue(intptr_t WParam) {
  // A reading that was on its way while the device stopped is stale.
  if (!Connected) return;
  const int32_t code = static_cast<int32_t>(WParam);
  if (code < 0) return;
  const double mA = cal::FirstFamilyCodeToMa(code, Mode24IsSelected);
  View.SetText(TControl::InDataStatic, FormatNumber(mA));
  if (LabObserver) LabObserver->LiveValue(mA);
}

void TMainForm::WMCurrentValue(intptr_t WParam) {
  if (!Connected) return;
  const double mA = static_cast<int32_t>(WParam) / 1000.0;
  View.SetText(TControl::InDataStatic, FormatNumber(mA));
  if (LabObserver) LabObserver->LiveValue(mA);
}

void TMainForm::WMConnected() {
  // A connect report that was on its way while the operator released the button, or while
  // the device stopped, is stale: the window stays as it is.
  if (!ConBtnIsDown || !DeviceActive()) return;
  const int family = Family();
  qv2::QV2Dev* dev2 = Conn.Dev2();
  View.SetPanelText(0, "");
  if (family == 1 && dev2) {
    // Panel 0 is otherwise unused: it names the port the transmitter was found on.
    View.SetPanelText(0, Conn.PortInfo.Caption());
    Ident = dev2->ReadIdent();
    // The device object's word for a failed read is not the operator's language.
    View.SetPanelText(2, Ident == "Error" ? kIdentError : Ident);
  } else {
    View.SetPanelText(2, "QV Stand");
  }
  EnableControls();
  SetFamilyCaptions(family == 2);
  PointTable.SetEnabled(true);
  View.SetEnabled(TControl::PointTable, true);
  PointTable.SetEnabledItems(Count);
  EntryConnected();
  const bool active = (family == 1 && dev2 && dev2->IsTableActive()) || family == 2;
  View.SetPanelText(3, active ? kTableActive : kTableInactive);
  Connected = true;
  View.RepaintLamp();
}

void TMainForm::SetFamilyCaptions(bool SecondFamily) {
  if (SecondFamily) {
    // The second family reports its current itself: the range buttons show 0..24 and wait,
    // keeping the operator's choice for the next first-family transmitter.
    Mode24IsSelected = true;
    View.SetText(TControl::Label1, "Ном. нагрузка");
    View.SetText(TControl::SetNull, "Корректировка нуля");
    View.SetEnabled(TControl::ResetNull, false);
    View.SetEnabled(TControl::EraseTable, false);
    View.SetChecked(TControl::Mode24, true);
    View.SetEnabled(TControl::RadioButton1, false);
    View.SetEnabled(TControl::Mode24, false);
  } else {
    // The range the operator chose holds across connects and downloads: a table built for
    // 0..24 from rows meant for 4..20 would be plainly wrong.
    Mode24IsSelected = Mode24ByOperator;
    View.SetText(TControl::Label1, "Макс. нагрузка");
    View.SetText(TControl::SetNull, "Установить нуль");
    View.SetChecked(Mode24IsSelected ? TControl::Mode24 : TControl::RadioButton1, true);
  }
}

void TMainForm::WMDisconnected() {
  PointTable.SetEnabled(false);
  View.SetEnabled(TControl::PointTable, false);
  View.SetPanelText(0, "");
  View.SetPanelText(2, "");
  View.SetPanelText(3, "");
  Connected = false;
  DisableControls();
  View.RepaintLamp();
  if (LabObserver) LabObserver->DeviceGone();
}

void TMainForm::WMLinkLost() {
  // A loss reported while the operator released the button (or while a restart is under
  // way) is stale: discovery stays as the operator left it.
  if (!ConBtnIsDown) return;
  if (LabObserver) LabObserver->DeviceGone();
  ConBtnIsDown = false;
  View.SetChecked(TControl::ConBtn, false);
  Detector->Stop();
  PointTable.SetEnabledItems(-1);
  DisableControls();
  View.ProcessPendingMessages();
  if (ShutDownDone) return;
  ConBtnIsDown = true;
  View.SetChecked(TControl::ConBtn, true);
  Detector->Start();
  // Until the transmitter is found again the operator sees why everything went grey.
  if (!Connected) View.SetPanelText(0, kLinkLost);
}

}  // namespace qvcal
