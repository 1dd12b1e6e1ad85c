// A lab dialog's window on Windows (verification, journal): a top-level window owned by the
// main window, which stays disabled while it is open, as a modal dialog would leave it, while
// its messages (the transmitter's live values among them) keep coming. The dialog's controls
// are plain Win32 controls placed at design pixels; a derived window creates them, forwards
// their commands to its form-core model and redraws from the model.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/dpi_scale.h"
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
  // Creates the window (Width x Height client design pixels) centred on Owner, disabled
  // owner, shown.
  TLabWindow(HWND Owner, const std::string& Title, int Width, int Height);

  HWND Add(int Id, const wchar_t* Class, const std::string& Text, DWORD Style, int Left, int Top,
           int Width, int Height, DWORD ExStyle = 0);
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
  HWND Owner;
  TDpiScale Scale;
  HFONT Font = nullptr;
};

}  // namespace qvcal::win32
