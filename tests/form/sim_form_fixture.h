// The form core against a simulated transmitter on a real pseudo-terminal: the simulator
// registers itself in a temporary port folder and discovery is given only that entry.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "tests/form/form_fixture.h"

namespace qvcal::test {

inline constexpr auto kConnectTimeout = std::chrono::seconds(20);

class TSimForm {
 public:
  explicit TSimForm(int Family, sim::TSimConfig Config = {}) {
    char folder[] = "/tmp/qvcal-form-XXXXXX";
    if (::mkdtemp(folder)) Dir = folder;
    ::setenv("QVCAL_PORT_DIR", Dir.c_str(), 1);
    // The transmitters' tables kept before each replacement go here, not to the user's folder.
    BackupDir = Dir + "/backup";
    ::setenv("QVCAL_BACKUP_DIR", BackupDir.c_str(), 1);
    Config.Family = Family;
    Sim = std::make_unique<sim::TSimulator>(Config);
    Started = Sim->Start() && Sim->Register("SIM1");
    const std::string port = Dir + "/SIM1";
    F = std::make_unique<TFormFixture>(OnlyPorts([port] {
      std::error_code ec;
      return std::filesystem::exists(port, ec) ? std::vector<std::string>{port}
                                               : std::vector<std::string>{};
    }));
  }
  ~TSimForm() {
    F.reset();
    Sim.reset();
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
  }

  TMainForm& Form() { return *F->Form; }
  TRecordingView& View() { return F->View; }

  // Presses "Связь" and waits for the connected state.
  bool Connect() {
    Form().ConBtnClick(true);
    return F->Sink.PumpUntil([this] { return Form().Connected; }, kConnectTimeout);
  }
  // Puts the sensor under Load and ticks row Row; returns the row afterwards.
  // The transmitter has the protocol's 50..100 ms to answer the tick's read; on a machine
  // loaded several times over its cores the simulator's thread can miss that without any
  // fault of the form's. A tick that did not take while the simulator had no fault switched
  // on is therefore tried again (a tick under a fault is left as it came out).
  TPointItem Tick(int Row, double Load) {
    Sim->SetLoad(Load);
    const bool retry = !F->Item(Row).Checked && !AnyFault();
    F->ClickCell(TPointTableModel::BoxCell(Row));
    for (int again = 0; retry && again < kTickTries && !F->Item(Row).Checked; ++again) {
      F->ClickCell(TPointTableModel::BoxCell(Row));
    }
    return F->Item(Row);
  }
  bool AnyFault() const {
    for (int i = 0; i < sim::kFaultCount; ++i) {
      if (Sim->FaultOn(static_cast<sim::TFault>(i))) return true;
    }
    return false;
  }
  static constexpr int kTickTries = 3;
  // Types Text into the load (Col 0) or current (Col 1) cell of Row and commits it.
  void TypeIntoCell(int Row, int Col, const std::string& Text) {
    F->ClickCell(Col == 0 ? TPointTableModel::LoadCell(Row) : TPointTableModel::CurrentCell(Row));
    View().EditorValue.clear();
    View().Type(Text);
    Form().TableMouseDown(2, 2);
  }

  // The backups made so far, oldest first.
  std::vector<std::filesystem::path> Backups() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(BackupDir, ec)) {
      files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  std::string Dir;
  std::string BackupDir;
  std::unique_ptr<sim::TSimulator> Sim;
  bool Started = false;
  std::unique_ptr<TFormFixture> F;
};

}  // namespace qvcal::test
