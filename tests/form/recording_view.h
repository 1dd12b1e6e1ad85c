// A fake window for the form core's tests: keeps the state the core gave each control, logs
// every call in order ("SetVisible DownloadPanel 0", "ErrorBox Невозможно записать таблицу"),
// answers the file dialogs with prepared paths and plays the point table's editor.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "form/main_form_view.h"
#include "form/transmitter_dialog.h"

namespace qvcal::test {

class TRecordingView : public TMainFormView {
 public:
  struct TControlState {
    std::string Text;
    bool Enabled = true;
    bool Checked = false;
    bool Visible = true;
    int Top = -1;  // -1 until moved
  };

  std::array<TControlState, kControlCount> Controls{};
  std::array<std::string, 4> Panels{};
  std::vector<std::string> Log;
  std::vector<std::string> ErrorBoxes;
  std::vector<int> Progress;
  std::vector<std::string> PortItems;  // the fixed port's drop-down list as last given
  int LampRepaints = 0;
  int TableRepaintsNow = 0;
  int CloseRequests = 0;
  TControl Focused = TControl::StaticText1;

  // The editor.
  bool EditorVisible = false;
  TRect EditorBox;
  std::string EditorValue;

  // The file dialogs' answers ("" = cancelled) and what was asked.
  std::string OpenAnswer;
  std::string SaveAnswer;
  std::vector<std::string> DialogsRun;
  // The answer to every yes/no question, and the questions asked.
  bool YesNoAnswer = true;
  std::vector<std::string> Questions;
  // The transmitter dialog: the serial the operator types into it and accepts ("": cancels),
  // or OnTransmitterDialog does what the operator does; how often it opened.
  std::string SerialAnswer = "QV-TEST-1";
  std::function<void(TTransmitterDialog& Dialog)> OnTransmitterDialog;
  int TransmitterDialogs = 0;

  // Runs inside ShowErrorBox and ProcessPendingMessages, for looking at the state then.
  std::function<void(const std::string& Text)> OnErrorBox;
  std::function<void()> OnProcessPending;
  std::function<void(int Value)> OnProgress;
  std::function<void(TControl Control, bool Visible)> OnSetVisible;
  std::function<void(int Panel, const std::string& Text)> OnPanelText;

  TControlState& State(TControl Control) { return Controls[static_cast<size_t>(Control)]; }
  // Position of the first (or last) log line that starts with Prefix, -1 when none.
  int Find(const std::string& Prefix) const {
    for (size_t i = 0; i < Log.size(); ++i) {
      if (Log[i].rfind(Prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  int FindLast(const std::string& Prefix) const {
    for (size_t i = Log.size(); i-- > 0;) {
      if (Log[i].rfind(Prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  // The operator types Text into the editor: each character through the core's key filter.
  void Type(const std::string& Text) {
    for (char c : Text) {
      char32_t key = static_cast<unsigned char>(c);
      if (TPointTableModel::EditKeyPress(key)) EditorValue.push_back(static_cast<char>(key));
    }
  }

  void SetText(TControl Control, const std::string& Text) override {
    State(Control).Text = Text;
    Log.push_back(std::string("SetText ") + ControlName(Control) + " " + Text);
  }
  void SetEnabled(TControl Control, bool Enabled) override {
    State(Control).Enabled = Enabled;
    Log.push_back(std::string("SetEnabled ") + ControlName(Control) + (Enabled ? " 1" : " 0"));
  }
  void SetChecked(TControl Control, bool Checked) override {
    State(Control).Checked = Checked;
    if (Checked && Control == TControl::Mode24) State(TControl::RadioButton1).Checked = false;
    if (Checked && Control == TControl::RadioButton1) State(TControl::Mode24).Checked = false;
    Log.push_back(std::string("SetChecked ") + ControlName(Control) + (Checked ? " 1" : " 0"));
  }
  void SetVisible(TControl Control, bool Visible) override {
    State(Control).Visible = Visible;
    Log.push_back(std::string("SetVisible ") + ControlName(Control) + (Visible ? " 1" : " 0"));
    if (OnSetVisible) OnSetVisible(Control, Visible);
  }
  void SetItems(TControl Control, const std::vector<std::string>& Items) override {
    if (Control == TControl::SetPortEdt) PortItems = Items;
    Log.push_back(std::string("SetItems ") + ControlName(Control));
  }
  void SetPosition(TControl Control, int Position) override {
    State(Control).Text = std::to_string(Position);
    Log.push_back(std::string("SetPosition ") + ControlName(Control) + " " +
                  std::to_string(Position));
  }
  void SetTop(TControl Control, int Top) override {
    State(Control).Top = Top;
    Log.push_back(std::string("SetTop ") + ControlName(Control) + " " + std::to_string(Top));
  }
  void FocusControl(TControl Control) override {
    Focused = Control;
    Log.push_back(std::string("Focus ") + ControlName(Control));
  }
  void SetPanelText(int Panel, const std::string& Text) override {
    Panels.at(static_cast<size_t>(Panel)) = Text;
    Log.push_back("Panel " + std::to_string(Panel) + " " + Text);
    if (OnPanelText) OnPanelText(Panel, Text);
  }
  void RepaintLamp() override {
    ++LampRepaints;
    Log.push_back("RepaintLamp");
  }
  void ShowProgress(int Value) override {
    Progress.push_back(Value);
    Log.push_back("Progress " + std::to_string(Value));
    if (OnProgress) OnProgress(Value);
  }
  bool AskYesNo(const std::string&, const std::string& Text) override {
    Questions.push_back(Text);
    Log.push_back("Ask " + Text);
    return YesNoAnswer;
  }
  bool RunTransmitterDialog(TTransmitterDialog& Dialog) override {
    ++TransmitterDialogs;
    Log.push_back("TransmitterDialog");
    if (OnTransmitterDialog) {
      OnTransmitterDialog(Dialog);
    } else if (!SerialAnswer.empty()) {
      Dialog.Serial = SerialAnswer;
      Dialog.OkClick();
    }
    return Dialog.Accepted();
  }
  std::string RunOpenDialog() override {
    DialogsRun.push_back("Open");
    Log.push_back("OpenDialog");
    return OpenAnswer;
  }
  std::string RunSaveDialog() override {
    DialogsRun.push_back("Save");
    Log.push_back("SaveDialog");
    return SaveAnswer;
  }
  void ProcessPendingMessages() override {
    Log.push_back("ProcessPending");
    if (OnProcessPending) OnProcessPending();
  }
  void PostClose() override {
    ++CloseRequests;
    Log.push_back("PostClose");
  }

  void RepaintTable(bool Now) override {
    if (Now) ++TableRepaintsNow;
  }
  void ShowEditor(const TRect& Box, const std::string& Text) override {
    EditorVisible = true;
    EditorBox = Box;
    EditorValue = Text;
    Log.push_back("ShowEditor " + Text);
  }
  void HideEditor() override {
    EditorVisible = false;
    Log.push_back("HideEditor");
  }
  std::string EditorText() const override { return EditorValue; }
  void ShowErrorBox(const std::string& Text) override {
    ErrorBoxes.push_back(Text);
    Log.push_back("ErrorBox " + Text);
    if (OnErrorBox) OnErrorBox(Text);
  }
};

}  // namespace qvcal::test
