// The operator window's seam between its behaviour (TMainForm, form/main_form.h) and a
// platform's window (the Qt one in ui/, the Win32 one in its own folder).
//
// How a view uses the core:
//   1. The view builds its controls (places, sizes, captions and fonts from form/form_layout.h,
//      the input rules of form/input_rules.h on the two setting fields) and a platform sink
//      (a TFormSink below) whose SendMessage runs the core's TMainForm::HandleMessage on the
//      window's thread. Then it creates TMainForm(View, Sink, Lists); the constructor runs the
//      start-up (FormCreate) and already calls the view back (texts, enabled states, the
//      hidden progress panel, the table's rows, the fixed port's list).
//   2. Every operator action goes to the core's handler of that control, on the window's
//      thread, at once (input queued while the core works reaches it after the work, from
//      ProcessPendingMessages, and is dropped there), with the control's new state:
//      ConBtnClick(Down), SetPortBoxClick(Checked), SetPortEdtChange(Text),
//      CountControlClick(Position), StressEditChange(Text), ModeClick(Mode24), DownloadClick() ...
//      SaveBtnClick(); on the point table TableMouseDown(X, Y) (any button), TableEditExit() (the
//      focus moved from the editor to another control of the window: not to a message box or
//      another window) and TMainForm::PointTable's EditKeyPress / FilterEditText for every
//      character or text that enters the editor. The core catches what a handler throws and shows
//      it in an error box.
//   3. The core answers only through the TMainFormView calls below, always on the window's
//      thread, usually from inside one of the calls of 2. or of a message. Setting a state
//      through the view never runs a handler of the core (a view that gets a "changed"
//      notification from its toolkit for a programmatic change must not forward it).
//   4. Painting: the point table from TMainForm::PointTable (PaintRow, the cell rectangles and
//      colours of form_types.h); status panel 1, the lamp, filled with TMainForm::LampColour().
//      The point table's tooltip: TPointTableModel::ToolTipAt(X, Y) where the pointer rests
//      ("" = none).
//   5. Workers (discovery, device jobs) call the sink's SendMessage from their own threads and
//      block until the core's handler has returned; the sink marshals the call to the window's
//      thread (the window's message loop, a modal box's loop included). Called on the window's
//      thread, SendMessage runs the handler at once. The device objects' ShowErrorBox goes the
//      same way.
//   6. Closing: on the operator's close the view asks TMainForm::CloseQuery(). False: a handler
//      is under way further down the window's stack; do not close now, the core calls
//      PostClose() when it has returned, and the view then closes again (asynchronously, from
//      its message loop). True: call TMainForm::Shutdown() (it makes the sink release waiting
//      workers, then stops discovery and the devices and closes every port) and destroy the
//      window. The TMainForm must be destroyed before the sink.
//
// The form needs no timer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/window_sink.h"
#include "form/form_types.h"
#include "form/point_table_model.h"

namespace qvcal {

class TTransmitterDialog;

// The window's named controls, as the layout names them. Order: the layout's table.
enum class TControl : int {
  StaticText1,
  StaticText2,
  PointTable,
  StatusBar,
  Panel3,
  Panel1,
  Label1,
  Label2,
  StressEdit,
  CountEdit,
  CountControl,
  ConBtn,
  SetPortBox,
  SetPortEdt,
  Panel2,
  Label3,
  InDataStatic,
  RadioButton1,
  Mode24,
  Image1,
  DownloadPanel,
  Label4,
  ProgressBar,
  Download,
  EraseTable,
  SetNull,
  ResetNull,
  LoadBtn,
  SaveBtn,
};
inline constexpr int kControlCount = static_cast<int>(TControl::SaveBtn) + 1;

// The control's name as the layout gives it ("ConBtn").
const char* ControlName(TControl Control);
// The control it sits in; TControl::StaticText1's parent and the other top-level controls'
// is the window itself, reported as ParentIsWindow.
inline constexpr int kParentIsWindow = -1;
int ControlParent(TControl Control);

// The platform's message sink of the window (see 5. and 6. above).
class TFormSink : public TWindowSink {
 public:
  // From now on no caller waits for the window: waiting workers return at once (result 0)
  // and later messages are dropped, so that the window's thread can join the workers.
  virtual void BeginClosing() = 0;
  virtual bool Closing() const = 0;
};

// Everything the core does to the screen. Texts are UTF-8.
class TMainFormView : public TPointTableView {
 public:
  // Caption of a label, static text, button, check box, radio button; the edit text of
  // SetPortEdt; the text of InDataStatic (the live value, "" to clear); for CountControl its
  // position as a number ("12"), which its associated CountEdit shows.
  virtual void SetText(TControl Control, const std::string& Text) = 0;
  // Enabled state of a control. Panels pass it on to what they hold, as the platform does.
  virtual void SetEnabled(TControl Control, bool Enabled) = 0;
  // ConBtn down/up, SetPortBox, RadioButton1, Mode24 (selecting one radio button clears the
  // other). Never runs the control's handler.
  virtual void SetChecked(TControl Control, bool Checked) = 0;
  virtual void SetVisible(TControl Control, bool Visible) = 0;
  // The drop-down list of the combo box SetPortEdt; its edit text stays as it is. Never runs
  // its handler.
  virtual void SetItems(TControl Control, const std::vector<std::string>& Items) = 0;
  // The up-down CountControl's position (and its edit's text). Never runs its handler.
  virtual void SetPosition(TControl Control, int Position) = 0;
  // Moves the control to Top within its parent, Left unchanged (SetPortBox: 76 or 98).
  virtual void SetTop(TControl Control, int Top) = 0;
  virtual void FocusControl(TControl Control) = 0;

  // Status bar panel 0, 2 or 3 (widths 160, 20, 55, 114; panel 1 is the lamp).
  virtual void SetPanelText(int Panel, const std::string& Text) = 0;
  // Repaint panel 1 now; the view paints it with TMainForm::LampColour().
  virtual void RepaintLamp() = 0;
  // ProgressBar (0..15) to Value, then repaint DownloadPanel and the whole window at once: the
  // window's thread is busy in a table transfer meanwhile.
  virtual void ShowProgress(int Value) = 0;

  // A modal yes/no question with no owner window, the question icon; true for yes.
  virtual bool AskYesNo(const std::string& Title, const std::string& Text) = 0;
  // The ".trr" dialogs (default extension "trr", filter "Таблица калибровки (*.trr)|*.trr").
  // Open: an existing file. Save: proposes "QV" and adds ".trr" to a name typed without one;
  // it does not ask about an existing file itself (the core asks, through AskYesNo). Both
  // return the chosen path, empty on cancel.
  virtual std::string RunOpenDialog() = 0;
  virtual std::string RunSaveDialog() = 0;
  // The transmitter dialog (form/transmitter_dialog.h), modal: draws Dialog and forwards the
  // operator's input to it until it is accepted or cancelled; returns Dialog.Accepted(). A
  // view without the dialog cancels.
  virtual bool RunTransmitterDialog(TTransmitterDialog& Dialog);

  // Lets the window handle the messages already waiting in its queue, once, and returns.
  virtual void ProcessPendingMessages() = 0;
  // Close the window later, from the message loop (see 6. above).
  virtual void PostClose() = 0;
};

}  // namespace qvcal
