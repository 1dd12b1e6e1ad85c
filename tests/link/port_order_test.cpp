// The order of the POSIX port lists: USB and ACM adapters before the legacy UARTs.
#include "link/port_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace qvcal {
namespace {

struct TOrderCase {
  const char* Name;
  std::vector<std::string> Sorted;
};

class PortOrderTest : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(PortOrderTest, anyShuffleSortsToTheExpectedOrder) {
  const auto& expected = GetParam().Sorted;
  std::mt19937 shuffle(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> ports = expected;
    std::shuffle(ports.begin(), ports.end(), shuffle);
    std::sort(ports.begin(), ports.end(), PortNameBefore);
    EXPECT_EQ(ports, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PortOrderTest,
    ::testing::Values(
        // A bench PC: four legacy UARTs, two USB adapters, a USB modem.
        TOrderCase{"benchPc",
                   {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1",
                    "/dev/ttyS2", "/dev/ttyS3"}},
        // Natural order within a kind; other kinds between the adapters and the UARTs.
        TOrderCase{"naturalWithinKind",
                   {"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM1", "/dev/ttyACM12",
                    "/dev/rfcomm0", "/dev/ttyAMA0", "/dev/ttySAC0", "/dev/ttyS2", "/dev/ttyS10"}},
        // Bare names sort like paths.
        TOrderCase{"bareNames", {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS9"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qvcal
