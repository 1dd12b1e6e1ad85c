// Windows: cmd.exe /d /s /c "COMMAND", the UTF-8 command line passed on as UTF-16.
#include <windows.h>

#include <mutex>
#include <string>

#include "base/shell_command.h"
#include "base/wide_text.h"

namespace qvcal {

namespace {}  // namespace

struct TShellCommand::Impl {
  HANDLE Process = nullptr;  // owned; closed by the destructor
  std::mutex Mutex;          // guards Ended against Stop
  bool Ended = false;
  bool Waited = false;
};

TShellCommand::TShellCommand(const std::string& Command, bool) : P(std::make_unique<Impl>()) {
  std::wstring line = L"cmd.exe /d /s /c \"" + Widen(Command) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    P->Process = pi.hProcess;
  }
}

TShellCommand::~TShellCommand() {
  if (P->Process) {
    if (!P->Waited) {
      Stop();
      Wait();
    }
    CloseHandle(P->Process);
  }
}

bool TShellCommand::Started() const {
  return P->Process != nullptr;
}

int TShellCommand::Wait() {
  if (!P->Process || P->Waited) return -1;
  WaitForSingleObject(P->Process, INFINITE);
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Ended = true;
  }
  P->Waited = true;
  DWORD code = 0;
  if (!GetExitCodeProcess(P->Process, &code)) return -1;
  return static_cast<int>(code);
}

void TShellCommand::Stop() {
  std::lock_guard<std::mutex> lock(P->Mutex);
  if (P->Process && !P->Ended) TerminateProcess(P->Process, 130);
}

}  // namespace qvcal
