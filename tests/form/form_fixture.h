// The form core on a recording view and a toolkit-free message loop (the test's thread is the
// window's thread). Discovery is given only the ports the test names, so the machine's own
// serial ports are never opened.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "discovery/protocol_determinate.h"
#include "form/main_form.h"
#include "tests/form/loop_sink.h"
#include "tests/form/recording_view.h"

namespace qvcal::test {

// Only the ports Ports() gives at each pass; the fallback list stays empty.
inline TPortLists OnlyPorts(std::function<std::vector<std::string>()> Ports) {
  TPortLists lists;
  lists.FromRegistry = [Ports](TRSLevel::TPortList* List) {
    List->clear();
    for (const std::string& p : Ports()) List->push_back(p);
    return static_cast<int>(List->size());
  };
  lists.FromDosDevices = [](TRSLevel::TPortList* List) {
    List->clear();
    return -1;
  };
  return lists;
}

class TFormFixture {
 public:
  explicit TFormFixture(TPortLists Lists = OnlyPorts([] { return std::vector<std::string>{}; })) {
    Sink.Handler = [this](unsigned Msg, intptr_t WParam, intptr_t LParam) {
      return Form ? Form->HandleMessage(Msg, WParam, LParam) : 0;
    };
    Sink.Box = [this](const std::string& Text) { View.ShowErrorBox(Text); };
    View.OnProcessPending = [this] { Sink.Pump(); };
    Form = std::make_unique<TMainForm>(View, Sink, std::move(Lists));
  }
  ~TFormFixture() { Form.reset(); }

  TPointItem Item(int Row) const {
    TPointItem item;
    Form->PointTable.GetItem(Row, item);
    return item;
  }
  void ClickCell(const TRect& Cell) {
    Form->TableMouseDown((Cell.Left + Cell.Right) / 2, (Cell.Top + Cell.Bottom) / 2);
  }
  TRecordingView::TControlState& State(TControl Control) { return View.State(Control); }

  TRecordingView View;
  TLoopSink Sink;
  std::unique_ptr<TMainForm> Form;
};

}  // namespace qvcal::test
