// Each fault switch, seen from the tool's side of the line.
#include <gtest/gtest.h>

#include <functional>

#include "sim/simulator.h"
#include "sim_client.h"

namespace qvcal::sim {
namespace {

using std::chrono::milliseconds;
using test::TSimClient;

constexpr milliseconds kSilence(150);  // long enough to see that no reply comes

bool Has(const Bytes& B, uint8_t V) {
  return std::find(B.begin(), B.end(), V) != B.end();
}

// A valid image, so any refusal in a case comes from the fault alone.
TTable1Image ValidTable() {
  return MakeTable1Image(std::vector<uint16_t>(4095, 0x1234));
}

// Sends every chunk in order even after a failure, recording each reply's byte 2, the load state,
// or −1 when no reply came.
void SendTable(TSimClient& C, const TTable1Image& Image, std::vector<int>& States) {
  for (int i = 0; i < kTable1Chunks; ++i) {
    const auto r = C.Short(8, Bytes(Image.begin() + i * kTable1ChunkBytes,
                                    Image.begin() + (i + 1) * kTable1ChunkBytes));
    States.push_back(r ? (*r)[2] : -1);
  }
}

// Family picks the simulator's family; Arm switches the fault on once the client has opened the
// line, then Check drives the client and judges the outcome.
struct TFaultCase {
  const char* Name;
  int Family;
  std::function<void(TSimulator&)> Arm;
  std::function<void(TSimulator&, TSimClient&)> Check;
};

// Lets gtest print a case by its name.
void PrintTo(const TFaultCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

const TFaultCase kCases[] = {
    {"NoAnswerForEveryCommand", 1, [](TSimulator& S) { S.SetFault(TFault::NoAnswer, true); },
     [](TSimulator& S, TSimClient& C) {
       EXPECT_FALSE(C.Short(0, {}, kSilence));
       EXPECT_FALSE(C.Short(2, {}, kSilence));
       // Requests count as exchanges even when no reply goes out.
       EXPECT_EQ(S.ExchangeCount(), 2u);
       EXPECT_EQ(S.ReplyCount(), 0u);
       S.SetFault(TFault::NoAnswer, false);
       EXPECT_TRUE(C.Short(2));
     }},
    {"NoAnswerForOneCommand", 2, [](TSimulator& S) { S.SetFault(TFault::NoAnswer, true, 48); },
     [](TSimulator&, TSimClient& C) {
       // The third argument limits the fault to command 48; command 7 is still answered.
       EXPECT_FALSE(C.Addressed(48, {}, kSilence));
       EXPECT_TRUE(C.Addressed(7));
     }},
    {"FaultWithACountEndsByItself", 1,
     [](TSimulator& S) { S.SetFault(TFault::NoAnswer, true, 2, 2); },
     [](TSimulator& S, TSimClient& C) {
       // Command 2 with a count of 2: after two silent requests the fault switches itself off.
       EXPECT_FALSE(C.Short(2, {}, kSilence));
       EXPECT_FALSE(C.Short(2, {}, kSilence));
       EXPECT_TRUE(C.Short(2));
       EXPECT_FALSE(S.FaultOn(TFault::NoAnswer));
     }},
    {"DelayedReply", 1, [](TSimulator& S) { S.SetReplyDelay(400, 2); },
     [](TSimulator&, TSimClient& C) {
       EXPECT_TRUE(C.Short(0));
       ASSERT_TRUE(C.SendShort(2));
       // Only command 2 is delayed: its reply misses this 100 ms wait but arrives within the next
       // one.
       EXPECT_FALSE(C.Receive(milliseconds(100)));
       EXPECT_TRUE(C.Receive(milliseconds(3000)));
     }},
    {"WrongSum", 1, [](TSimulator& S) { S.SetFault(TFault::WrongCheck, true); },
     [](TSimulator&, TSimClient& C) {
       const auto r = C.Short(1);
       ASSERT_TRUE(r);
       EXPECT_FALSE(SumCheck(r->data(), static_cast<int>(r->size()), 0));
     }},
    {"WrongCrc", 2, [](TSimulator& S) { S.SetFault(TFault::WrongCheck, true); },
     [](TSimulator&, TSimClient& C) {
       const auto r = C.Addressed(48);
       ASSERT_TRUE(r);
       EXPECT_EQ((*r)[0], 0x12);
       // Second-family replies are checked by CRC; this one arrives but fails it.
       EXPECT_FALSE(CrcValid(*r));
     }},
    {"TruncatedFrameThenResync", 1,
     [](TSimulator& S) { S.SetFault(TFault::Truncated, true, kAnyCommand, 1); },
     [](TSimulator&, TSimClient& C) {
       // The count of 1 cuts a single frame: its start byte arrives but no end byte follows.
       ASSERT_TRUE(C.SendShort(0));
       const Bytes raw = C.ReadRaw(kSilence);
       ASSERT_FALSE(raw.empty());
       EXPECT_EQ(raw.front(), kFrameStart);
       EXPECT_FALSE(Has(raw, kFrameEnd));
       const auto r = C.Short(1);  // the next frame's start byte resynchronises
       ASSERT_TRUE(r);
       EXPECT_EQ((*r)[1], 1);
     }},
    {"GarbageBetweenFrames", 2, [](TSimulator& S) { S.SetFault(TFault::Garbage, true); },
     [](TSimulator&, TSimClient& C) {
       ASSERT_TRUE(C.SendAddressed(7));
       const Bytes raw = C.ReadRaw(kSilence);
       ASSERT_GT(raw.size(), 2u);
       // The garbage comes ahead of the frame and holds an end byte, which the client must skip
       // until a start byte.
       EXPECT_NE(raw.front(), kFrameStart);
       EXPECT_TRUE(
           Has(Bytes(raw.begin(), std::find(raw.begin(), raw.end(), kFrameStart)), kFrameEnd));
       const auto r = C.Addressed(7);
       ASSERT_TRUE(r);
       EXPECT_TRUE(CrcValid(*r));
       // The reply after the garbage still passes its CRC and carries the mode at offset 5.
       EXPECT_EQ((*r)[5], kModeCalibration);
     }},
    {"ReplyToAnotherCommand", 1, [](TSimulator& S) { S.SetFault(TFault::WrongCommand, true); },
     [](TSimulator&, TSimClient& C) {
       const auto r = C.Short(2);
       ASSERT_TRUE(r);
       // The reply names command 3 instead of 2 yet keeps a valid sum, so only the command byte
       // gives it away.
       EXPECT_EQ((*r)[1], 3);
       EXPECT_TRUE(SumCheck(r->data(), static_cast<int>(r->size()), 0));
     }},
    {"SecondFamilyAnswersWithTheStatusReply", 2,
     [](TSimulator& S) { S.SetFault(TFault::WrongCommand, true, 48); },
     [](TSimulator&, TSimClient& C) {
       const auto r = C.Addressed(48);
       ASSERT_TRUE(r);
       // Instead of answering command 48, the second family sends back its status reply.
       EXPECT_EQ(*r, MakeAddressedPacket(0x05, 0x90, 0x00, {0x00, kStatusReadyBit}));
     }},
    {"StuffingRichFirstFamily", 1, [](TSimulator& S) { S.SetFault(TFault::StuffingRich, true); },
     [](TSimulator& S, TSimClient& C) {
       ASSERT_TRUE(C.SendShort(1));
       const Bytes raw = C.ReadRaw(kSilence);
       // The fault picks values whose bytes need escaping, so kEscape shows on the wire.
       EXPECT_TRUE(Has(raw, kEscape));
       auto r = C.Short(1);
       ASSERT_TRUE(r);
       // After unstuffing, the code reads as the simulator's own input code.
       EXPECT_EQ(getU16le(&(*r)[2]), S.InputCode());
       EXPECT_EQ(S.InputCode(), 0x0DB);
       EXPECT_EQ(r->back(), kFrameEnd);  // the checksum itself needs escaping
       r = C.Short(2);
       ASSERT_TRUE(r);
       EXPECT_EQ(getU16le(&(*r)[2]), 0xDBC0);
       r = C.Short(0);  // the identification still reads the same way
       ASSERT_TRUE(r);
       EXPECT_EQ(std::string(r->begin() + 2, r->begin() + 7), "QV2.2");
       EXPECT_EQ((*r)[7], 0);
       EXPECT_EQ((*r)[r->size() - 2], kTableInactiveFlag);
       EXPECT_TRUE(SumCheck(r->data(), static_cast<int>(r->size()), 0));
     }},
    {"StuffingRichSecondFamily", 2, [](TSimulator& S) { S.SetFault(TFault::StuffingRich, true); },
     [](TSimulator&, TSimClient& C) {
       const auto r = C.Addressed(48);
       ASSERT_TRUE(r);
       EXPECT_TRUE(CrcValid(*r));
       // The second family's value at offset 5 reads back whole and the CRC still holds.
       EXPECT_EQ(getU16le(&(*r)[5]), 0xC0DB);
     }},
    {"NeverReady", 1, [](TSimulator& S) { S.SetFault(TFault::NeverReady, true); },
     [](TSimulator& S, TSimClient& C) {
       // The query and every chunk answer kLoadBusy, so no chunk is ever taken.
       EXPECT_EQ((*C.Short(8))[2], kLoadBusy);
       std::vector<int> states;
       SendTable(C, ValidTable(), states);
       EXPECT_EQ(states, std::vector<int>(kTable1Chunks, kLoadBusy));
       EXPECT_FALSE(S.Table1Active());
     }},
    {"FirstFamilyRefusesTheTable", 1, [](TSimulator& S) { S.SetFault(TFault::RefuseTable, true); },
     [](TSimulator& S, TSimClient& C) {
       std::vector<int> states;
       SendTable(C, ValidTable(), states);
       // The refusal looks like a failed check: the last chunk answers 0 and the table stays
       // inactive.
       EXPECT_EQ(states.back(), 0);
       EXPECT_FALSE(S.Table1Active());
     }},
    {"DisconnectAfterExchanges", 1, [](TSimulator& S) { S.DisconnectAfterExchanges(2); },
     [](TSimulator& S, TSimClient& C) {
       EXPECT_TRUE(C.Short(0));
       EXPECT_TRUE(C.Short(2));
       EXPECT_TRUE(C.WaitHangUp());
       // After the second reply the simulator hangs up and stops running; WaitFor allows for the
       // stop coming a little later.
       EXPECT_TRUE(S.WaitFor([&] { return !S.Running(); }, milliseconds(3000)));
     }},
    {"DisconnectInsteadOfAnswering", 2, [](TSimulator& S) { S.DisconnectOnCommand(96); },
     [](TSimulator&, TSimClient& C) {
       EXPECT_TRUE(C.Addressed(48));
       // Command 96 gets no reply: the simulator hangs up instead.
       EXPECT_FALSE(C.Addressed(96, Bytes(64, 0), kSilence));
       EXPECT_TRUE(C.WaitHangUp());
     }},
    {"DisconnectInTheMiddleOfATableTransfer", 1, [](TSimulator& S) { S.DisconnectAfterChunk(3); },
     [](TSimulator& S, TSimClient& C) {
       std::vector<int> states;
       SendTable(C, ValidTable(), states);
       // Chunks 0 to 3 are answered with states 1 to 4; the line drops before chunk 4 gets its
       // reply.
       EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 5),
                 (std::vector<int>{1, 2, 3, 4, -1}));
       EXPECT_TRUE(C.WaitHangUp());
       EXPECT_FALSE(S.Table1Active());
     }},
    {"StallInTheMiddleOfATableTransfer", 1, [](TSimulator& S) { S.StallAfterChunk(3); },
     [](TSimulator& S, TSimClient& C) {
       const TTable1Image image = ValidTable();
       for (int i = 0; i <= 3; ++i) {
         const auto r = C.Short(8, Bytes(image.begin() + i * kTable1ChunkBytes,
                                         image.begin() + (i + 1) * kTable1ChunkBytes));
         ASSERT_TRUE(r) << "chunk " << i;
       }
       // The line takes nothing more: a tool's next write waits.
       EXPECT_TRUE(S.Stalled());
       EXPECT_FALSE(C.CanWrite(kSilence));
       EXPECT_TRUE(S.Running()) << "a stall is no hang-up";
       // Faults off: the line empties and requests are answered again.
       S.ClearFaults();
       // ClearFaults ends the stall as well.
       EXPECT_FALSE(S.Stalled());
       ASSERT_TRUE(C.CanWrite(milliseconds(3000)));
       EXPECT_TRUE(C.Short(2));
     }},
};

class SimFault : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(SimFault, IsSeenOnTheLine) {
  const TFaultCase& c = GetParam();
  TSimConfig config;
  config.Family = c.Family;
  // A fresh simulator per case, so no fault carries over from one case to the next.
  TSimulator sim(config);
  ASSERT_TRUE(sim.Start());
  TSimClient client(sim.PortPath());
  ASSERT_TRUE(client.IsOpen());
  c.Arm(sim);
  c.Check(sim, client);
}

// Test names come from each case's Name, so every Name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Switches, SimFault, ::testing::ValuesIn(kCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SimFaultNames, RoundTrip) {
  // Every fault from 0 to kFaultCount − 1 must map to a name and back to itself; an unknown name
  // is refused.
  for (int i = 0; i < kFaultCount; ++i) {
    TFault f;
    ASSERT_TRUE(FaultFromName(FaultName(static_cast<TFault>(i)), f));
    EXPECT_EQ(static_cast<int>(f), i);
  }
  TFault f;
  EXPECT_FALSE(FaultFromName("nonsense", f));
}

}  // namespace
}  // namespace qvcal::sim
