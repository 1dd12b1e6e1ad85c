// The two port lists of the Win32 backend against the Wine prefix that the harness prepared:
// its registered COM ports must show up in both, and the odd entries that a registry or a
// device namespace can hold must not break or pollute the lists.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/rs_level.h"
#include "tests/windows/win_test_port.h"

namespace qvcal {
namespace {

using wintest::TestPorts;

bool Contains(const TRSLevel::TPortList& List, const std::string& Entry) {
  return std::find(List.begin(), List.end(), Entry) != List.end();
}

TEST(WinPortLists, BothListsFindTheRegisteredPorts) {
  const auto Ports = TestPorts();
  ASSERT_FALSE(Ports.empty()) << "QVCAL_TEST_PORTS is not set: run scripts/test-windows.sh";
  TRSLevel Port(nullptr);

  TRSLevel::TPortList Registry;
  const int RegistryCount = Port.ListPortsFromRegistry(&Registry);
  EXPECT_EQ(RegistryCount, static_cast<int>(Registry.size()));

  TRSLevel::TPortList Dos;
  const int DosCount = Port.ListPortsFromDosDevices(&Dos);
  EXPECT_EQ(DosCount, static_cast<int>(Dos.size()));

  for (const auto& Name : Ports) {
    EXPECT_TRUE(Contains(Registry, "\\\\.\\" + Name)) << Name << " missing from the registry list";
    EXPECT_TRUE(Contains(Dos, "\\\\.\\" + Name)) << Name << " missing from the device-name list";
  }
  // The device namespace holds far more than ports (CON, NUL, PIPE, drives, volumes...): only
  // names longer than "COM" that contain it are taken.
  for (const auto& Entry : Dos) {
    EXPECT_EQ(Entry.rfind("\\\\.\\", 0), 0u) << Entry;
    EXPECT_GT(Entry.size(), 4u + 3u) << Entry;
    EXPECT_NE(Entry.find("COM", 4), std::string::npos) << Entry;
  }
  // Absent lists are answered without touching anything.
  EXPECT_EQ(Port.ListPortsFromRegistry(nullptr), 0);
  EXPECT_EQ(Port.ListPortsFromDosDevices(nullptr), -1);
}

// Values of the test's own making in SERIALCOMM, removed again at the end.
class TSerialCommValues {
 public:
  TSerialCommValues() {
    Ok = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                       KEY_SET_VALUE | KEY_QUERY_VALUE, &Key) == ERROR_SUCCESS;
  }
  ~TSerialCommValues() {
    if (!Ok) return;
    for (const auto& Name : Names) RegDeleteValueA(Key, Name.c_str());
    RegCloseKey(Key);
  }
  bool Set(const std::string& Name, DWORD Type, const void* Data, DWORD Size) {
    if (!Ok) return false;
    Names.push_back(Name);
    return RegSetValueExA(Key, Name.c_str(), 0, Type, static_cast<const BYTE*>(Data), Size) ==
           ERROR_SUCCESS;
  }
  bool Ok = false;

 private:
  HKEY Key{};
  std::vector<std::string> Names;
};

TEST(WinPortLists, RegistryListTakesStringsOnly) {
  TRSLevel Port(nullptr);
  TRSLevel::TPortList Before;
  const int BeforeCount = Port.ListPortsFromRegistry(&Before);

  TSerialCommValues Values;
  ASSERT_TRUE(Values.Ok) << "cannot write SERIALCOMM in the test prefix";
  const DWORD Number = 7;
  const char Binary[] = "COM97";
  const char Unterminated[] = {'C', 'O', 'M', '9', '8'};
  const char Empty[] = "";
  const char Expand[] = "COM96";
  ASSERT_TRUE(Values.Set("\\Device\\QvcalNumber", REG_DWORD, &Number, sizeof(Number)));
  ASSERT_TRUE(Values.Set("\\Device\\QvcalBinary", REG_BINARY, Binary, sizeof(Binary)));
  ASSERT_TRUE(
      Values.Set("\\Device\\QvcalUnterminated", REG_SZ, Unterminated, sizeof(Unterminated)));
  ASSERT_TRUE(Values.Set("\\Device\\QvcalEmpty", REG_SZ, Empty, sizeof(Empty)));
  ASSERT_TRUE(Values.Set("\\Device\\QvcalExpand", REG_EXPAND_SZ, Expand, sizeof(Expand)));

  TRSLevel::TPortList After;
  const int AfterCount = Port.ListPortsFromRegistry(&After);
  EXPECT_EQ(AfterCount, BeforeCount + 2);
  EXPECT_EQ(AfterCount, static_cast<int>(After.size()));
  EXPECT_EQ(std::count(After.begin(), After.end(), "\\\\.\\COM98"), 1)
      << "a string stored without its terminating zero";
  EXPECT_TRUE(Contains(After, "\\\\.\\COM96"));
  EXPECT_FALSE(Contains(After, "\\\\.\\COM97")) << "binary data taken for a name";
  EXPECT_FALSE(Contains(After, "\\\\.\\")) << "an empty name listed";
  for (const auto& Entry : Before) EXPECT_TRUE(Contains(After, Entry)) << Entry;
}

TEST(WinPortLists, PathsAndNames) {
  EXPECT_EQ(TRSLevel::PortPathFromName("COM3"), "\\\\.\\COM3");
  EXPECT_EQ(TRSLevel::PortPathFromName("\\\\.\\COM3"), "\\\\.\\COM3");
  EXPECT_EQ(TRSLevel::PortNameFromPath("\\\\.\\COM12"), "COM12");
  EXPECT_EQ(TRSLevel::PortNameFromPath("COM4"), "COM4");
  EXPECT_EQ(TRSLevel::PortNameFromPath(TRSLevel::PortPathFromName("CNCA0")), "CNCA0");
}

}  // namespace
}  // namespace qvcal
