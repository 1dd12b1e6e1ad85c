// The operator window on Windows: native controls at the form's places in client pixels
// (96 dpi, scaled to the screen), the point table control, the status bar with its lamp, and
// the message sink through which the workers reach the window. It is a view of the form core
// (form/main_form.h): it draws and passes the operator's input on, and the core decides.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "form/main_form_view.h"
#include "win32/dpi_scale.h"
#include "win32/held_key_hook.h"
#include "win32/panel.h"
#include "win32/point_table_control.h"
#include "win32/ui_fonts.h"
#include "win32/win_handle.h"
#include "win32/window_object.h"
#include "win32/window_sink_win32.h"
#include "win32/windows_api.h"

namespace qvcal {
class TMainForm;
struct TPortLists;
}  // namespace qvcal

namespace qvcal::win32 {

class TJournalWindow;
class TVerifyWindow;

class TMainWindow : public TWindowObject, public TMainFormView {
 public:
  static constexpr const wchar_t* kClassName = L"QvMainFrm";
  // Child control identifiers: kFirstControlId + the control's index in TControl.
  static constexpr int kFirstControlId = 100;
  // The lab buttons (win32/lab_buttons.cpp).
  static constexpr int kVerifyButtonId = 300;
  static constexpr int kJournalButtonId = 301;
  static constexpr int kTransmitterButtonId = 302;
  static constexpr UINT kLabClosedMessage = WM_APP + 40;

  // Creates the window (hidden), its controls and the form core; discovery searches the
  // machine's own port lists.
  TMainWindow();
  ~TMainWindow() override;

  // Shows the window centred on its screen.
  void Show(int CmdShow);

  // TMainFormView
  void SetText(TControl Control, const std::string& Text) override;
  void SetEnabled(TControl Control, bool Enabled) override;
  void SetChecked(TControl Control, bool Checked) override;
  void SetVisible(TControl Control, bool Visible) override;
  void SetItems(TControl Control, const std::vector<std::string>& Items) override;
  void SetPosition(TControl Control, int Position) override;
  void SetTop(TControl Control, int Top) override;
  void FocusControl(TControl Control) override;
  void SetPanelText(int Panel, const std::string& Text) override;
  void RepaintLamp() override;
  void ShowProgress(int Value) override;
  bool AskYesNo(const std::string& Title, const std::string& Text) override;
  bool RunTransmitterDialog(TTransmitterDialog& Dialog) override;  // win32/lab_buttons.cpp
  std::string RunOpenDialog() override;
  std::string RunSaveDialog() override;
  void ProcessPendingMessages() override;
  void PostClose() override;
  // TPointTableView
  void RepaintTable(bool Now) override;
  void ShowEditor(const TRect& Box, const std::string& Text) override;
  void HideEditor() override;
  std::string EditorText() const override;
  void ShowErrorBox(const std::string& Text) override;

 protected:
  LRESULT HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;

 private:
  // main_window_layout.cpp: the controls, their places, texts, fonts and ranges.
  void BuildControls();
  void ApplyFonts();
  void PlaceControls();
  HWND CreateControl(TControl Control, const wchar_t* Class, const wchar_t* Text, DWORD Style,
                     DWORD ExStyle = 0);

  HWND Item(TControl Control) const { return Controls[static_cast<size_t>(Control)]; }
  HWND ParentOf(TControl Control) const;
  bool Is(HWND Window, TControl Control) const { return Window && Window == Item(Control); }
  // Puts every control's enabled state on screen: enabled when it and every panel around it
  // are enabled, so that a disabled panel greys what it holds.
  void ApplyEnabled();

  void Command(int Id, int Code, HWND Control);
  // win32/lab_buttons.cpp: the lab buttons and the dialog window each has open.
  void BuildLabButtons();
  void PlaceLabButtons();
  bool LabCommand(int Id, int Code);  // true: it was a lab button's
  void LabClosed();
  void CloseLabWindows();
  void UpDownScrolled();
  bool DrawItem(const DRAWITEMSTRUCT& Item);
  void DrawHeading(const DRAWITEMSTRUCT& Item);
  // The operator closes the window: asks the core, ends the workers, goes.
  void Close();
  // The screen's density Dpi, the window shrunk further (keeping its proportions) when it would
  // not fit the work area of its monitor.
  void Rescale(int Dpi, const RECT* Suggested);
  // A caption is never clipped: a label, check box or radio button widens to its text as the
  // font in use measures it; the status panels widen for theirs (form/form_layout.h).
  void FitText(TControl Control);
  void PlaceStatusPanels();
  std::string RunFileDialog(bool Save);

  TDpiScale Scale;
  TUiFonts Fonts;
  TWin32WindowSink Sink;
  std::array<HWND, kControlCount> Controls{};
  // Places at 96 dpi, within the parent's client area.
  std::array<TRect, kControlCount> Design{};
  std::array<bool, kControlCount> OwnEnabled{};
  std::vector<std::unique_ptr<TPanel>> Panels;
  std::unique_ptr<TPointTableControl> Table;
  TIcon BigIcon;
  TIcon SmallIcon;
  TIcon PictureIcon;
  TBrush FaceBrush;
  // A key held since before a box or file dialog opened must not answer it unseen.
  THook HeldKeys = InstallHeldKeyHook();
  THook BoxClosings = InstallBoxCloseHook();
  int CountPosition = 5;      // the up-down's position as last set
  bool Programmatic = false;  // a change made through the view, not by the operator
  bool ShutDownDone = false;
  // Declared after Form would destroy them after it: they go first, by CloseLabWindows.
  std::unique_ptr<TVerifyWindow> VerifyWin;
  std::unique_ptr<TJournalWindow> JournalWin;
  std::unique_ptr<TMainForm> Form;
};

}  // namespace qvcal::win32
