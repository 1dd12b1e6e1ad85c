/*
 * Maps each TControl to its layout name and to the control it sits in, through one table that is
 * indexed by the enumerator's value. It also gives views that lack the transmitter dialog a
 * default that cancels it.
 */
#include "form/main_form_view.h"

#include <array>

namespace qvcal {

namespace {

struct TControlInfo {
  const char* Name;
  int Parent;  // a TControl, or kParentIsWindow
};

// Turns a control into the int that the Parent field stores, so parent controls and
// kParentIsWindow (-1) share one type.
constexpr int P(TControl Control) {
  return static_cast<int>(Control);
}

// Rows must follow the enum's order exactly, because both lookups index by the enumerator's value.
// For example, ConBtn is 11, so row 11 names "ConBtn" with parent Panel3 (4). A new control needs
// its row at the same position.
constexpr std::array<TControlInfo, kControlCount> kControls{{
    {"StaticText1", kParentIsWindow},
    {"StaticText2", kParentIsWindow},
    {"PointTable", kParentIsWindow},
    {"StatusBar", kParentIsWindow},
    {"Panel3", kParentIsWindow},
    {"Panel1", P(TControl::Panel3)},
    {"Label1", P(TControl::Panel1)},
    {"Label2", P(TControl::Panel1)},
    {"StressEdit", P(TControl::Panel1)},
    {"CountEdit", P(TControl::Panel1)},
    {"CountControl", P(TControl::Panel1)},
    {"ConBtn", P(TControl::Panel3)},
    {"SetPortBox", P(TControl::Panel3)},
    {"SetPortEdt", P(TControl::Panel3)},
    {"Panel2", P(TControl::Panel3)},
    {"Label3", P(TControl::Panel2)},
    {"InDataStatic", P(TControl::Panel2)},
    {"RadioButton1", P(TControl::Panel3)},
    {"Mode24", P(TControl::Panel3)},
    {"Image1", P(TControl::Panel3)},
    {"DownloadPanel", P(TControl::Panel3)},
    {"Label4", P(TControl::DownloadPanel)},
    {"ProgressBar", P(TControl::DownloadPanel)},
    {"Download", P(TControl::Panel3)},
    {"EraseTable", P(TControl::Panel3)},
    {"SetNull", P(TControl::Panel3)},
    {"ResetNull", P(TControl::Panel3)},
    {"LoadBtn", P(TControl::Panel3)},
    {"SaveBtn", P(TControl::Panel3)},
}};

}  // namespace

const char* ControlName(TControl Control) {
  return kControls[static_cast<size_t>(Control)].Name;
}

// Top-level controls give kParentIsWindow, so compare with it before casting the result back to a
// TControl.
int ControlParent(TControl Control) {
  return kControls[static_cast<size_t>(Control)].Parent;
}

}  // namespace qvcal

namespace qvcal {

// Reports the dialog as not accepted and leaves Dialog untouched.
bool TMainFormView::RunTransmitterDialog(TTransmitterDialog&) {
  return false;
}

}  // namespace qvcal
