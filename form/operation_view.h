// The view as the form core uses it: every call goes to the window's view unchanged, except
//   - a box or a file dialog opened while an operation is under way first lets the window take
//     the input queued meanwhile (a click, a key, a close asked for), which the core drops or
//     holds back as it does for all input during an operation. Without that, a key pressed
//     while a stalled transfer held the window would go to the box that reports the failure
//     and close it unread;
//   - once a file dialog has closed, the window repaints where it was before the work that
//     follows holds the window's thread (a file read and sent);
//   - the progress panel starts empty each time it is shown, never with the bar of the last
//     transfer behind a new one's first step or behind an error box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "form/main_form_view.h"

namespace qvcal {

class TOperationView : public TMainFormView {
 public:
  // IsBusy: an operation is under way (input now is dropped).
  TOperationView(TMainFormView& View, std::function<bool()> IsBusy)
      : Window(View), Busy(std::move(IsBusy)) {}

  void SetText(TControl Control, const std::string& Text) override {
    Window.SetText(Control, Text);
  }
  void SetEnabled(TControl Control, bool Enabled) override { Window.SetEnabled(Control, Enabled); }
  void SetChecked(TControl Control, bool Checked) override { Window.SetChecked(Control, Checked); }
  void SetVisible(TControl Control, bool Visible) override {
    Window.SetVisible(Control, Visible);
    if (Control == TControl::DownloadPanel && Visible) Window.ShowProgress(0);
  }
  void SetItems(TControl Control, const std::vector<std::string>& Items) override {
    Window.SetItems(Control, Items);
  }
  void SetPosition(TControl Control, int Position) override {
    Window.SetPosition(Control, Position);
  }
  void SetTop(TControl Control, int Top) override { Window.SetTop(Control, Top); }
  void FocusControl(TControl Control) override { Window.FocusControl(Control); }
  void SetPanelText(int Panel, const std::string& Text) override {
    Window.SetPanelText(Panel, Text);
  }
  void RepaintLamp() override { Window.RepaintLamp(); }
  void ShowProgress(int Value) override { Window.ShowProgress(Value); }
  bool AskYesNo(const std::string& Title, const std::string& Text) override {
    LetQueuedInputThrough();
    return Window.AskYesNo(Title, Text);
  }
  std::string RunOpenDialog() override {
    LetQueuedInputThrough();
    std::string path = Window.RunOpenDialog();
    LetQueuedInputThrough();
    return path;
  }
  std::string RunSaveDialog() override {
    LetQueuedInputThrough();
    std::string path = Window.RunSaveDialog();
    LetQueuedInputThrough();
    return path;
  }
  bool RunTransmitterDialog(TTransmitterDialog& Dialog) override {
    LetQueuedInputThrough();
    const bool accepted = Window.RunTransmitterDialog(Dialog);
    LetQueuedInputThrough();
    return accepted;
  }
  void ProcessPendingMessages() override { Window.ProcessPendingMessages(); }
  void PostClose() override { Window.PostClose(); }
  void RepaintTable(bool Now) override { Window.RepaintTable(Now); }
  void ShowEditor(const TRect& Box, const std::string& Text) override {
    Window.ShowEditor(Box, Text);
  }
  void HideEditor() override { Window.HideEditor(); }
  std::string EditorText() const override { return Window.EditorText(); }
  void ShowErrorBox(const std::string& Text) override {
    LetQueuedInputThrough();
    Window.ShowErrorBox(Text);
  }

 private:
  void LetQueuedInputThrough() {
    if (Busy()) Window.ProcessPendingMessages();
  }

  TMainFormView& Window;
  std::function<bool()> Busy;
};

}  // namespace qvcal
