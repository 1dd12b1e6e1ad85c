// Registration in the port folder, unplugging and plugging back in, and paced replies.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sim/simulator.h"
#include "sim_client.h"

namespace qvcal::sim {
namespace {

using std::chrono::milliseconds;
using test::TSimClient;

// readlink adds no terminator, so the string is built from the returned length; a path that is no
// link gives an empty string.
std::string LinkTarget(const std::string& Link) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(Link.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

class SimLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvsim-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root = pattern;
    // Only Root exists at this point; the simulator creates Folder, which
    // RegistrationLinkFollowsStartAndStop finds with mode 0700.
    Folder = Root + "/ports";
    setenv("QVCAL_PORT_DIR", Folder.c_str(), 1);
  }
  void TearDown() override {
    // Unset so later tests in the same process do not inherit this folder.
    unsetenv("QVCAL_PORT_DIR");
    std::filesystem::remove_all(Root);
  }
  std::string Root;
  std::string Folder;
};

TEST_F(SimLifecycle, RegistrationLinkFollowsStartAndStop) {
  TSimulator sim;
  ASSERT_TRUE(sim.Register("SIM1"));  // before Start: made on Start
  const std::string link = Folder + "/SIM1";
  EXPECT_EQ(sim.RegisteredPath(), link);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  ASSERT_TRUE(sim.Start());
  EXPECT_EQ(LinkTarget(link), sim.PortPath());
  struct stat st {};
  ASSERT_EQ(stat(Folder.c_str(), &st), 0);
  // Only the owner may use the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    TSimClient client(link);  // the tool opens the registered name like a port
    ASSERT_TRUE(client.IsOpen());
    EXPECT_TRUE(client.Short(0));
  }
  sim.Stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(SimLifecycle, UnplugAndPlugBackIn) {
  TSimulator sim;
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(sim.Register("SIM1"));
  const std::string link = Folder + "/SIM1";
  const std::string first = sim.PortPath();
  EXPECT_EQ(LinkTarget(link), first);
  sim.SetTable1(MakeTable1Image({1, 2, 3}), true);

  TSimClient client(first);
  ASSERT_TRUE(client.Short(0));
  // Disconnect acts as an unplug: the open client sees a hang-up and the link goes.
  sim.Disconnect();
  EXPECT_FALSE(sim.Running());
  EXPECT_TRUE(client.WaitHangUp());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

  ASSERT_TRUE(sim.Start());
  EXPECT_TRUE(sim.Running());
  // The link is made again for the port this Start opened.
  EXPECT_EQ(LinkTarget(link), sim.PortPath());
  TSimClient again(link);
  const auto r = again.Short(0);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[r->size() - 2], kTableActiveFlag);  // the transmitter kept its table
}

TEST_F(SimLifecycle, ANameTakenOverIsLeftToItsNewOwner) {
  TSimulator a, b;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(a.Register("SIM1"));
  ASSERT_TRUE(b.Register("SIM1"));
  // The link now points at b, so a's Stop leaves it alone; only b's Unregister removes it.
  a.Stop();
  EXPECT_EQ(LinkTarget(Folder + "/SIM1"), b.PortPath());
  b.Unregister();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Folder + "/SIM1")));
}

TEST_F(SimLifecycle, UnusableNamesAndFoldersAreRefused) {
  TSimulator sim;
  ASSERT_TRUE(sim.Start());
  // Names that are empty, dot, dot-dot or hold a slash are refused.
  for (const char* name : {"", ".", "..", "a/b"}) EXPECT_FALSE(sim.Register(name)) << name;
  ASSERT_TRUE(sim.Register("SIM1"));
  std::ofstream(Folder + "/FILE") << "not a link";
  // A name already held by a plain file is refused.
  EXPECT_FALSE(sim.Register("FILE"));
  // A folder others may write to is not trusted, so nothing is registered there.
  chmod(Folder.c_str(), 0770);
  EXPECT_FALSE(sim.Register("SIM2"));
  // A folder that does not exist, with its parent missing too, is refused.
  setenv("QVCAL_PORT_DIR", (Root + "/missing/deeper").c_str(), 1);
  EXPECT_FALSE(sim.Register("SIM3"));
}

TEST_F(SimLifecycle, PacedReplyTakesItsWireTime) {
  TSimConfig config;
  // Pace sends replies at the line's bit rate rather than all at once.
  config.Pace = true;
  TSimulator sim(config);
  ASSERT_TRUE(sim.Start());
  TSimClient client(sim.PortPath());
  const auto start = std::chrono::steady_clock::now();
  const auto r = client.Short(9, {}, milliseconds(30000));  // only bounds a failure
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 8195u);
  // At least 8197 framed bytes at 10 bits each and 115200 bit/s: about 0.71 s.
  EXPECT_GE(took, milliseconds(700));
}

TEST_F(SimLifecycle, StopDuringAPacedReplyEndsPromptly) {
  TSimConfig config;
  config.Pace = true;
  TSimulator sim(config);
  ASSERT_TRUE(sim.Start());
  TSimClient client(sim.PortPath());
  ASSERT_TRUE(client.SendShort(9));
  // Waiting until request 9 is seen makes Stop land while the paced reply is still going out.
  ASSERT_TRUE(sim.WaitFor([&] { return sim.RequestCount(9) == 1; }, milliseconds(3000)));
  sim.Stop();  // must not wait out the rest of the reply (a hang would time the test out)
  EXPECT_FALSE(sim.Running());
}

}  // namespace
}  // namespace qvcal::sim
