// qvcal.exe: the operator window for calibrating QV2 load transmitters, on Windows.
#include "win32/main_window.h"
#include "win32/windows_api.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int CmdShow) {
  INITCOMMONCONTROLSEX controls{
      sizeof(INITCOMMONCONTROLSEX),
      ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  qvcal::win32::TMainWindow MainFrm;
  MainFrm.Show(CmdShow);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Tab, arrows and the mnemonic keys move between the controls as in a dialog.
    if (IsWindow(MainFrm.Handle()) && IsDialogMessageW(MainFrm.Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
