// qvcal.exe: the operator window for calibrating QV2 load transmitters, on Windows.
#include <cwchar>

#include "base/user_folders.h"
#include "form/main_form.h"
#include "qvcal_version.h"
#include "win32/main_window.h"
#include "win32/windows_api.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR CmdLine, int CmdShow) {
  // A window program has no console of its own: the version goes to the one it was started
  // from, if any.
  if (CmdLine && std::wcscmp(CmdLine, L"--version") == 0) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
      const char text[] = "qvcal " QVCAL_VERSION "\n";
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, sizeof text - 1, &written, nullptr);
    }
    return 0;
  }
  qvcal::TMainForm::RememberSettingsIn(qvcal::UserSettingsFile());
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
