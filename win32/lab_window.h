// A lab dialog's window on Windows (verification, journal): a top-level window owned by the
// main window, which stays disabled while it is open, as a modal dialog would leave it, while
// its messages (the transmitter's live values among them) keep coming. The dialog's controls
// are plain Win32 controls given at design pixels; a derived window creates them, forwards
// their commands to its form-core model and redraws from the model.
//
// Scaling: the dialog takes the main window's scale (the screen's density, lowered when the
// window had to shrink to its work area), and lowers it further only when the dialog itself
// would not fit. Its captions are measured in the font they are drawn with and their places
// widen to them (form/dialog_layout.h), so that no text is clipped at any density.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "form/form_types.h"
#include "win32/dpi_scale.h"
#include "win32/ui_fonts.h"
#include "win32/window_object.h"
#include "win32/windows_api.h"

namespace qvcal::win32 {

class TLabWindow : public TWindowObject {
 public:
  static constexpr const wchar_t* kClassName = L"QvLabDialog";
  ~TLabWindow() override;

  // Called once the window has gone (closed by the operator or by Close()).
  std::function<void()> OnClosed;
  // Closes the window and gives the owner back its input.
  void Close();
  // The control with the given identifier.
  HWND Control(int Id) const { return GetDlgItem(Handle(), Id); }

 protected:
  // Creates the (hidden) window of Width x Height client design pixels, owned by Owner, whose
  // scale is OwnerScale, and disables the owner. The derived window adds its controls and then
  // calls Open().
  TLabWindow(HWND Owner, TDpiScale OwnerScale, const std::string& Title, int Width, int Height);

  // A control at its design place (client pixels at 96 dpi); placed by Open().
  HWND Add(int Id, const wchar_t* Class, const std::string& Text, DWORD Style, int Left, int Top,
           int Width, int Height, DWORD ExStyle = 0);
  // Scales and places the controls, widened to their captions, sizes the window to hold them,
  // puts it on its owner within the work area and shows it.
  void Open();
  void SetText(int Id, const std::string& Text);
  void Enable(int Id, bool Enabled);
  std::string Text(int Id) const;
  // Fills a list box with Lines (kept when they are the same) and selects Selected (-1: none).
  void SetLines(int Id, const std::vector<std::string>& Lines, int Selected = -2);

  virtual void Command(int Id, int Code) = 0;
  // The operator may close the window now (not while a run is under way).
  virtual bool CanClose() const { return true; }
  LRESULT HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  void Destroyed() override;

  bool Programmatic = false;  // a change made by the view, not the operator

 private:
  struct TItem {
    HWND Wnd;
    TRect Place;  // design pixels
  };
  // The width (design pixels) Item needs for its caption in the current font; 0: not a caption.
  int NeededWidth(const TItem& Item);

  HWND Owner;
  TDpiScale Scale;
  TUiFonts Fonts;
  int DesignWidth, DesignHeight;
  std::vector<TItem> Items;
};

}  // namespace qvcal::win32
