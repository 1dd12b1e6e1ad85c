// The point table on Windows: a control of its own class that paints the model's rows with GDI
// into a memory bitmap (no flicker) and forwards the operator's input to the model; and the
// in-place EDIT, subclassed so that every typed or pasted character passes the model's key
// filter, drawn with a flat 1-pixel frame, a 1-pixel space and the money-green background.
#pragma once

#include <functional>
#include <string>

#include "form/point_table_model.h"
#include "win32/dpi_scale.h"
#include "win32/ui_fonts.h"
#include "win32/win_handle.h"
#include "win32/window_object.h"
#include "win32/windows_api.h"

namespace qvcal::win32 {

class TPointTableControl : public TWindowObject, public TPointTableView {
 public:
  static constexpr const wchar_t* kClassName = L"QvPointTable";

  // Creates the control at the model's bounds inside Parent (hidden editor included).
  TPointTableControl(HWND Parent, int Id, TDpiScale DpiScale, TUiFonts& SharedFonts);
  ~TPointTableControl() override;

  // The model whose rows are painted; set before the first paint.
  void SetModel(const TPointTableModel* Model) { ModelPtr = Model; }
  // Where the operator's input goes: a mouse-down (any button) in design pixels, and the
  // editor losing the focus to another control of the window.
  std::function<void(int X, int Y)> OnMouseDown;
  std::function<void()> OnEditExit;
  HWND Editor() const { return Edit; }
  // A new screen density: bounds, editor and fonts follow.
  void Rescale(TDpiScale NewScale);

  // TPointTableView
  void RepaintTable(bool Now) override;
  void ShowEditor(const TRect& Box, const std::string& Text) override;
  void HideEditor() override;
  std::string EditorText() const override;
  void ShowErrorBox(const std::string& Text) override;

 protected:
  LRESULT HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;

 private:
  static LRESULT CALLBACK EditProcedure(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam,
                                        UINT_PTR Id, DWORD_PTR Self);
  LRESULT EditMessage(UINT Msg, WPARAM WParam, LPARAM LParam);
  void Paint(HDC Dc, int Width, int Height);
  void PasteFiltered();
  void PlaceEditor();
  // The tooltip covers the whole control; its text comes from the model where the pointer is.
  void CreateToolTip();
  void PlaceToolTip();

  const TPointTableModel* ModelPtr = nullptr;
  TDpiScale Scale;
  TUiFonts& Fonts;
  HWND Edit = nullptr;  // a child: goes with the control
  TBrush EditBrush;
  TRect EditBox{};
  bool Hiding = false;       // the editor is being hidden on the model's request
  bool LosingFocus = false;  // inside the editor's WM_KILLFOCUS
  HWND Tip = nullptr;        // owned popup: goes with the control
  std::wstring TipText;      // what the tooltip shows now ("" = nothing)
};

}  // namespace qvcal::win32
