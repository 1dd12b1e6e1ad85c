// The link engine over real pseudo-terminals, with a responder playing the transmitter.
#include "link/slip_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "tests/support/pty.h"

namespace qvcal {
namespace {

using test::TPty;
using test::TResponder;
using test::WaitFor;
using namespace std::chrono_literals;

// A short packet (first family): FF cmd data... sum.
Bytes SumPacket(uint8_t Cmd, Bytes Data = {}) {
  // The packet is the data plus three bytes: the head byte, the command and a checksum. For
  // example, Data {0x77} gives four bytes: head, Cmd, 0x77, sum.
  Bytes p(Data.size() + 3);
  p[0] = kShortPacketHead;
  p[1] = Cmd;
  std::copy(Data.begin(), Data.end(), p.begin() + 2);
  // The checksum covers every byte before it, the head byte included, so it is computed over
  // size-1 bytes.
  p.back() = SumChecksum(p.data(), static_cast<int>(p.size()) - 1);
  return p;
}

// Any bytes followed by their CRC-16, low byte first.
Bytes WithCrc(Bytes P) {
  // The CRC covers only the bytes passed in. The two CRC bytes are appended after it is computed,
  // so they never count toward it.
  const uint16_t crc = Crc16(P);
  P.push_back(static_cast<uint8_t>(crc & 0xFF));
  P.push_back(static_cast<uint8_t>(crc >> 8));
  return P;
}

// Joins the parts in the given order into one buffer, so that several frames and stray bytes can
// go out in one write.
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes out;
  for (const Bytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Frame(const Bytes& Packet) {
  return EncodeFrame(Packet);
}

// Frames that the engine passes on to OnFrame.
struct TPassedOn {
  // The handler runs on the engine's side while the test thread reads, so every access to Frames
  // goes through this mutex.
  std::mutex Lock;  // guards Frames
  std::vector<Bytes> Frames;

  // The returned handler captures this object by pointer, so the object must outlive every engine
  // that is given the handler.
  TSLIPWork::TFrameHandler Handler() {
    return [this](const uint8_t* F, int N) {
      std::lock_guard<std::mutex> l(Lock);
      Frames.emplace_back(F, F + N);
    };
  }
  // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
  std::vector<Bytes> Get() {
    std::lock_guard<std::mutex> l(Lock);
    return Frames;
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(Lock);
    return Frames.size();
  }
};

class LinkTest : public ::testing::Test {
 protected:
  // Passed is declared before Link, so it is built before its handler is handed over and destroyed
  // after the engine. A null job means no worker pass runs until SetJob is called.
  LinkTest() : Link(std::make_unique<TSLIPWork>(Passed.Handler(), nullptr)) {}

  void OpenLink(uint8_t Mode) {
    // The mode must be set before Open. The cases below show that 0 and 1 check sums, 2 checks
    // CRCs and 255 accepts either.
    Link->FramingMode = Mode;
    Link->Open(Pty.SlavePath(), 115200);
    ASSERT_TRUE(Link->Port().IsOpen());
  }
  // One Transact with a reply buffer of the system's size; Capacity as the caller passes it.
  bool Ask(uint8_t Cmd, const Bytes& Request, Bytes& Reply, int TimeoutMs = 5000,
           int Capacity = kLinkBufferCapacity) {
    // len goes in as the reply buffer's capacity and comes back as the reply length, or negative
    // on failure.
    int len = Capacity;
    const bool ok = Link->Transact(Cmd, Request.data(), static_cast<int>(Request.size()), ReplyBuf,
                                   len, TimeoutMs);
    // The contract is that success and a non-negative length go together. A failed Transact must
    // report -1, never a stale length.
    EXPECT_EQ(ok, len >= 0);
    // A negative length is clamped to 0, so a failed call leaves Reply empty rather than reading
    // the buffer.
    Reply.assign(ReplyBuf, ReplyBuf + (len > 0 ? len : 0));
    // Kept so that tests can check the exact length reported, for example -1 on failure.
    LastLen = len;
    return ok;
  }

  TPty Pty;
  TPassedOn Passed;
  std::unique_ptr<TSLIPWork> Link;
  // Sized to the system buffer so that even a reply filling the whole capacity fits.
  uint8_t ReplyBuf[kLinkBufferSize];
  int LastLen = 0;
};

// ---- Requests on the wire ----------------------------------------------------------------

TEST_F(LinkTest, RequestsGoOutAsGoldenFrames) {
  struct {
    const char* Name;
    Bytes Request;
    Bytes Wire;
  } cases[] = {
      {"probe: short packet of command 0", SumPacket(0), {0xC0, 0xFF, 0x00, 0x01, 0xC1}},
      {"probe: addressed packet of command 8",
       {0x12, 0x3F, 0x00, 0x00, 0x08, 0x91, 0xD1},
       {0xC0, 0x12, 0x3F, 0x00, 0x00, 0x08, 0x91, 0xD1, 0xC1}},
      {"special bytes are escaped",
       {0xFF, 0x05, 0xC0, 0xDB, 0xC1, 0xA0},
       {0xC0, 0xFF, 0x05, 0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xDE, 0xA0, 0xC1}},
  };
  // The builders give the probes' packets byte for byte.
  uint8_t built[32];
  int len = sizeof built;
  // Builds the addressed probe with no data and checks it against the hand-written bytes of the
  // second case.
  ASSERT_TRUE(BuildAddressedPacket(8, nullptr, 0, built, len));
  EXPECT_EQ(Bytes(built, built + len), cases[1].Request);

  // Mode 255 accepts both sum and CRC frames, so the echo of each request is taken as its reply
  // whatever its check.
  OpenLink(255);
  // The responder frames each received packet and sends it back unchanged, so every reply equals
  // its request.
  TResponder dev(Pty, [](const Bytes& P) { return Frame(P); });  // echoes the packet
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Raw accumulates every byte the responder has read, so only the bytes after this mark belong
    // to the current case.
    const size_t before = dev.Raw().size();
    Bytes reply;
    // Byte 1 of each request is passed as the command.
    ASSERT_TRUE(Ask(c.Request[1], c.Request, reply));
    EXPECT_EQ(reply, c.Request);
    const Bytes raw = dev.Raw();
    // The wire image must match exactly: C0 starts the frame, C1 ends it, and C0, DB and C1 in the
    // body become DB DC, DB DD and DB DE.
    EXPECT_EQ(Bytes(raw.begin() + static_cast<long>(before), raw.end()), c.Wire);
  }
}

// ---- Receive path and framing modes --------------------------------------------------------

struct TDeliveryCase {
  const char* Name;
  uint8_t Mode;
  uint8_t Cmd;
  Bytes Wire;                 // what the transmitter sends back to the request
  Bytes Reply;                // what Transact returns
  std::vector<Bytes> Passed;  // what OnFrame sees
};

// Test listings show the case's own name instead of a dump of the structure's memory.
void PrintTo(const TDeliveryCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

// A short reply to command 2, and the same reply framed as it appears on the wire.
const Bytes kReply02{0xFF, 0x02, 0x34, 0x12, 0xB9};
const Bytes kFrame02{0xC0, 0xFF, 0x02, 0x34, 0x12, 0xB9, 0xC1};
// A CRC-checked packet whose last two bytes are its CRC.
const Bytes kCrcReply = WithCrc({0x12, 0x05, 0x90, 0x00, 0x08});

// Each case sends Wire in reply to a request for Cmd. Frames that precede the reply and pass the
// mode's check are expected in Passed; frames that fail the check, or that arrive fragmented,
// appear in neither.
const TDeliveryCase kDeliveryCases[] = {
    {"sum mode takes the frame with the pending command, checksum included",
     0,
     2,
     Cat({{0xC0, 0xFF, 0x03, 0x34, 0x12, 0xB8, 0xC1}, kFrame02}),
     kReply02,
     {{0xFF, 0x03, 0x34, 0x12, 0xB8}}},
    {"mode 1 behaves as mode 0",
     1,
     2,
     Cat({{0xC0, 0xFF, 0x03, 0x34, 0x12, 0xB8, 0xC1}, kFrame02}),
     kReply02,
     {{0xFF, 0x03, 0x34, 0x12, 0xB8}}},
    {"sum mode drops a one-byte frame, a bad sum, an empty and an undecodable frame",
     0,
     2,
     Cat({{0xC0, 0x00, 0xC1},
          {0xC0, 0xFF, 0x02, 0x34, 0x12, 0xB8, 0xC1},
          {0xC0, 0xC1},
          {0xC0, 0xDB, 0xC1},
          kFrame02}),
     kReply02,
     {}},
    {"bytes outside frames are ignored",
     0,
     2,
     Cat({{0x55, 0xAA, 0xC1, 0xDB, 0x00},
          {0xC0, 0xFF, 0x03, 0x34, 0x12, 0xB8, 0xC1},
          {0x99, 0xC1},
          kFrame02,
          {0x42}}),
     kReply02,
     {{0xFF, 0x03, 0x34, 0x12, 0xB8}}},
    {"a lost end byte merges two frames, and both are lost",
     0,
     2,
     Cat({{0xC0, 0xFF, 0x02, 0x34}, kFrame02, Frame(SumPacket(2, {0x77}))}),
     SumPacket(2, {0x77}),
     {}},
    {"a stuffed reply comes back unstuffed",
     0,
     2,
     Frame(SumPacket(2, {0xC0, 0xDB, 0xC1})),
     SumPacket(2, {0xC0, 0xDB, 0xC1}),
     {}},
    {"CRC mode drops 4 bytes after the CRC and takes 5 without it",
     2,
     8,
     Cat({Frame(WithCrc({0x12, 0x05, 0x90, 0x00})), Frame(kCrcReply)}),
     {0x12, 0x05, 0x90, 0x00, 0x08},
     {}},
    {"CRC mode takes any command and drops sum frames and bad CRCs",
     2,
     8,
     Cat({kFrame02,
          {0xC0, 0x12, 0x05, 0x90, 0x00, 0x33, 0x00, 0x00, 0xC1},
          Frame(WithCrc({0x12, 0x05, 0x90, 0x00, 0x33, 0x01}))}),
     {0x12, 0x05, 0x90, 0x00, 0x33, 0x01},
     {}},
    {"either mode takes a sum frame with its checksum",
     255,
     0,
     Cat({Frame({0x01, 0x02, 0x03}), Frame(SumPacket(0, {'Q', 'V'}))}),
     SumPacket(0, {'Q', 'V'}),
     {{0x01, 0x02, 0x03}}},
    {"either mode takes a CRC frame with its CRC bytes", 255, 8, Frame(kCrcReply), kCrcReply, {}},
};

class Delivery : public ::testing::TestWithParam<TDeliveryCase> {};

TEST_P(Delivery, FramesAreTakenPassedOnOrDropped) {
  const TDeliveryCase& c = GetParam();
  TPty pty;
  TPassedOn passed;
  // A parameterised test cannot use the fixture, so each case builds its own pty, collector and
  // engine with no job.
  TSLIPWork link(passed.Handler(), nullptr);
  link.FramingMode = c.Mode;
  link.Open(pty.SlavePath(), 115200);
  ASSERT_TRUE(link.Port().IsOpen());
  // The responder ignores the request and answers with the case's whole byte stream in one reply.
  TResponder dev(pty, [&](const Bytes&) { return c.Wire; });
  const Bytes request = SumPacket(c.Cmd);
  uint8_t reply[kLinkBufferSize];
  int len = kLinkBufferCapacity;
  ASSERT_TRUE(
      link.Transact(c.Cmd, request.data(), static_cast<int>(request.size()), reply, len, 5000));
  // With the capacity at kLinkBufferCapacity, a successful Transact leaves len as the reply
  // length.
  EXPECT_EQ(Bytes(reply, reply + len), c.Reply);
  // Frames before the reply were handled before it.
  EXPECT_EQ(passed.Get(), c.Passed);
}

// Test names must be identifiers and the case names contain spaces, so cases are named by index.
// PrintTo still shows the readable name.
INSTANTIATE_TEST_SUITE_P(LinkEngine, Delivery, ::testing::ValuesIn(kDeliveryCases),
                         [](const auto& Info) { return "case" + std::to_string(Info.index); });

TEST_F(LinkTest, FrameSplitAcrossReadsIsAssembled) {
  OpenLink(0);
  const Bytes reply = SumPacket(2, {0xC0, 0x10});
  // The 0xC0 in the data is escaped to DB DC, which puts the escape byte at index 3.
  const Bytes wire = Frame(reply);  // C0 FF 02 DB DC 10 sum C1
  ASSERT_EQ(wire[3], 0xDB);
  bool ok = false;
  Bytes got;
  // Transact blocks until the reply arrives, so it runs on its own thread while the test plays the
  // transmitter by hand.
  std::thread asker([&] { ok = Ask(2, SumPacket(2), got); });
  // Reading the request first ensures the request is pending before any reply byte is written.
  ASSERT_FALSE(Pty.ReadFrame().empty());
  // Split inside the escape pair too.
  ASSERT_TRUE(Pty.WriteChunks({Bytes(wire.begin(), wire.begin() + 2),
                               Bytes(wire.begin() + 2, wire.begin() + 4),
                               Bytes(wire.begin() + 4, wire.end())}));
  asker.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, reply);
}

TEST_F(LinkTest, TwoFramesInOneReadAreBothPassedOnInOrder) {
  OpenLink(0);
  const Bytes a = SumPacket(5, {1}), b = SumPacket(6, {2});
  // Both frames arrive in a single write with no request pending, so mode 0 hands both valid
  // frames to OnFrame.
  ASSERT_TRUE(Pty.WriteChunks({Cat({Frame(a), Frame(b)})}));
  ASSERT_TRUE(WaitFor([&] { return Passed.Count() == 2; }));
  EXPECT_EQ(Passed.Get(), (std::vector<Bytes>{a, b}));
}

TEST_F(LinkTest, OversizeFrameIsDroppedAndTheNextOneReceived) {
  OpenLink(255);
  // Fills the receive buffer exactly: start byte, 20478 bytes, end byte.
  const Bytes exact(kLinkBufferSize - 2, 0x11);
  // One byte longer than the exact frame, so it overflows the receive buffer. Only this frame is
  // lost: reception resumes at the next start byte.
  const Bytes tooLong(kLinkBufferSize - 1, 0x22);
  const Bytes next{0x01, 0x02, 0x03};
  // The exact frame, the oversize one and a normal frame go out in one write. Mode 255 passes the
  // first and last on.
  ASSERT_TRUE(Pty.Write(Cat({{0xC0}, exact, {0xC1}, {0xC0}, tooLong, {0xC1}, Frame(next)})));
  ASSERT_TRUE(WaitFor([&] { return Passed.Count() == 2; }));
  // The surviving frames show that the buffer was reset after the overflow.
  EXPECT_EQ(Passed.Get(), (std::vector<Bytes>{exact, next}));
}

TEST_F(LinkTest, ReplyThatFitsExactlyIsReturnedOneByteMoreIsNot) {
  OpenLink(0);
  // Every reply is a short packet with two data bytes, so it is 5 bytes long.
  TResponder dev(Pty, [](const Bytes& P) { return Frame(SumPacket(P[1], {0x34, 0x12})); });
  struct {
    int Capacity;
    bool Ok;
  } cases[] = {{5, true}, {4, false}, {0, false}, {kLinkBufferCapacity, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Capacity);
    Bytes reply;
    EXPECT_EQ(Ask(2, SumPacket(2), reply, 5000, c.Capacity), c.Ok);
    EXPECT_EQ(LastLen, c.Ok ? 5 : -1);
  }
  // All four requests reached the transmitter, so a capacity too small for the reply fails only
  // when the reply arrives, not before sending.
  EXPECT_EQ(dev.RequestCount(), 4u);
}

TEST_F(LinkTest, LargestRequestsGoOutIntactAndOneThatCannotBeFramedFailsAtOnce) {
  OpenLink(255);
  TResponder dev(Pty, [](const Bytes&) { return Frame(SumPacket(9)); });
  // Contains no special bytes, so stuffing adds nothing and the frame is the payload plus its
  // start and end bytes.
  Bytes plain(kLinkBufferSize - 2, 0x11);  // stuffs into as many bytes
  Bytes tight(kLinkBufferSize - 2, 0x11);  // one byte escaped: stuffs into 20479
  tight[100] = 0xC0;
  // Every byte needs an escape pair, so the stuffed body would be 2 × 20478 bytes, far beyond the
  // buffer.
  const Bytes unframeable(kLinkBufferSize - 2, 0xC0);  // would need twice the room
  Bytes reply;
  // The 60 s time-out would make a failure that waits for a reply obvious. Nothing is sent, and
  // the length comes back as -1.
  EXPECT_FALSE(Ask(1, unframeable, reply, 60000));
  EXPECT_EQ(LastLen, -1);
  EXPECT_TRUE(Ask(1, plain, reply));
  EXPECT_TRUE(Ask(1, tight, reply));
  // Only the two framable requests reached the responder, in order.
  EXPECT_EQ(dev.Packets(), (std::vector<Bytes>{plain, tight})) << "nothing sent for the failure";
}

// ---- Port closed or gone -------------------------------------------------------------------

TEST_F(LinkTest, ClosedPortFailsAtOnceAndSendsNothing) {
  // One start time covers both failing Asks below, so neither of them may wait out its 60 s
  // time-out.
  const auto start = test::TClock::now();
  Bytes reply;
  EXPECT_FALSE(Ask(0, SumPacket(0), reply, 60000));  // never opened
  EXPECT_EQ(LastLen, -1);
  // Send on a port that was never opened writes nothing and reports 0 bytes.
  EXPECT_EQ(Link->Send(kFrame02.data(), 7), 0);

  OpenLink(0);
  TResponder dev(Pty, [](const Bytes& P) { return Frame(SumPacket(P[1])); });
  // After Close, Transact must fail at once, even though the responder would answer.
  Link->Close();
  EXPECT_FALSE(Ask(1, SumPacket(1), reply, 60000));
  EXPECT_LT(test::TClock::now() - start, 30s) << "waited out a time-out";

  // Open after Close makes the same engine usable again.
  Link->Open(Pty.SlavePath(), 115200);
  EXPECT_TRUE(Ask(2, SumPacket(2), reply));
  // Only the request made after reopening reached the transmitter, so nothing was written while
  // the port was closed.
  EXPECT_EQ(dev.Packets(), std::vector<Bytes>{SumPacket(2)});
}

TEST_F(LinkTest, HangUpDuringTransactEndsItPromptly) {
  OpenLink(0);
  // The responder reads requests but never replies, so only the hang-up can end the Transact.
  TResponder dev(Pty, [](const Bytes&) { return Bytes{}; });  // never answers
  bool ok = true;
  Bytes reply;
  const auto start = test::TClock::now();
  std::thread asker([&] { ok = Ask(2, SumPacket(2), reply, 60000); });
  // Hanging up after the request is seen ensures the Transact is already waiting for its reply.
  ASSERT_TRUE(WaitFor([&] { return dev.RequestCount() == 1; }));
  // The responder is stopped before the hang-up so that it no longer reads from the pty.
  dev.Stop();
  Pty.HangUp();
  asker.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(LastLen, -1);
  EXPECT_LT(test::TClock::now() - start, 30s);
  // The hang-up leaves the port closed, and a later Ask fails at once rather than waiting 60 s.
  EXPECT_FALSE(Link->Port().IsOpen());
  EXPECT_FALSE(Ask(2, SumPacket(2), reply, 60000));
  EXPECT_LT(test::TClock::now() - start, 30s);
}

TEST_F(LinkTest, CloseFromAnotherThreadEndsAWaitingTransact) {
  // Runs in CRC mode with a CRC-checked request, to show that closing ends a wait in that mode
  // too.
  OpenLink(2);
  TResponder dev(Pty, [](const Bytes&) { return Bytes{}; });
  bool ok = true;
  Bytes reply;
  const auto start = test::TClock::now();
  std::thread asker([&] { ok = Ask(8, WithCrc({0x12, 0x3F, 0, 0, 8}), reply, 60000); });
  ASSERT_TRUE(WaitFor([&] { return dev.RequestCount() == 1; }));
  // Close is called from the test thread while the asker is blocked inside Transact, and the
  // blocked call must return false well before its time-out.
  Link->Close();
  asker.join();
  EXPECT_FALSE(ok);
  EXPECT_LT(test::TClock::now() - start, 30s);
}

TEST_F(LinkTest, ReopenOnAnotherPortKeepsTheEngineWorking) {
  OpenLink(0);
  TResponder first(Pty, [](const Bytes& P) { return Frame(SumPacket(P[1], {1})); });
  Bytes reply;
  ASSERT_TRUE(Ask(2, SumPacket(2), reply));
  EXPECT_EQ(reply, SumPacket(2, {1}));
  TPty other;
  TResponder second(other, [](const Bytes& P) { return Frame(SumPacket(P[1], {2})); });
  // Each pty has its own responder, and the reply data (1 or 2) shows which port answered.
  Link->Open(other.SlavePath(), 115200);  // open on an open link moves to the new port
  ASSERT_TRUE(Link->Port().IsOpen());
  ASSERT_TRUE(Ask(2, SumPacket(2), reply));
  EXPECT_EQ(reply, SumPacket(2, {2}));
  // The first responder saw only the first request, so the second Ask went to the new port alone.
  EXPECT_EQ(first.RequestCount(), 1u);
}

TEST_F(LinkTest, UnfinishedFrameDoesNotCarryOverToTheNextPort) {
  OpenLink(255);
  // Leaves a frame open on the first port: a start byte and two body bytes, with no end byte.
  ASSERT_TRUE(Pty.WriteChunks({{0xC0, 0x01, 0x02}}));  // no end byte
  TPty other;
  Link->Close();
  Link->Open(other.SlavePath(), 115200);
  // If the old partial frame were kept, 03 C1 would complete it as 01 02 03. Instead these bytes
  // arrive outside any frame and are ignored.
  ASSERT_TRUE(other.Write(Cat({{0x03, 0xC1}, Frame({0x04, 0x05, 0x06})})));
  ASSERT_TRUE(WaitFor([&] { return Passed.Count() == 1; }));
  EXPECT_EQ(Passed.Get(), std::vector<Bytes>{Bytes({0x04, 0x05, 0x06})});
}

// ---- Late replies --------------------------------------------------------------------------

TEST_F(LinkTest, LateReplyIsTakenButNotMistakenForTheNextOne) {
  OpenLink(2);
  std::atomic<int> asked{0};
  // The first request goes unanswered. Each later one is answered with the BB packet.
  TResponder dev(Pty, [&](const Bytes&) {
    return ++asked == 1 ? Bytes{} : Frame(WithCrc({0x12, 0x05, 0x90, 0x00, 0xBB}));
  });
  Bytes reply;
  // A 50 ms time-out makes the first Ask fail while its request stays pending.
  ASSERT_FALSE(Ask(8, SumPacket(8), reply, 50));
  // The reply comes after the time-out: the request is still pending and takes it, so the
  // CRC-valid frame after it has no request left and is passed on.
  const Bytes late = WithCrc({0x12, 0x05, 0x90, 0x00, 0xAA});
  const Bytes after = WithCrc({0x12, 0x05, 0x90, 0x00, 0xCC});
  ASSERT_TRUE(Pty.Write(Cat({Frame(late), Frame(after)})));
  ASSERT_TRUE(WaitFor([&] { return Passed.Count() == 1; }));
  // OnFrame receives the frame without its two CRC bytes, whereas a reply keeps them.
  EXPECT_EQ(Passed.Get(), std::vector<Bytes>{Bytes(after.begin(), after.end() - 2)});
  ASSERT_TRUE(Ask(8, SumPacket(8), reply));
  // The new Ask gets the responder's BB answer, not the late AA frame that was already taken.
  EXPECT_EQ(reply, Bytes({0x12, 0x05, 0x90, 0x00, 0xBB}));
}

TEST_F(LinkTest, EitherModeTakesFramesWithNoRequestPending) {
  OpenLink(255);
  TResponder dev(Pty, [](const Bytes&) { return Frame(SumPacket(0, {'Q', 'V'})); });
  // A valid sum frame with no request pending: it is taken and is not passed to OnFrame.
  const Bytes unasked = SumPacket(7, {0x55});
  // These three bytes pass neither the sum check nor the CRC check.
  const Bytes broken{0x01, 0x02, 0x03};  // fails both checks: passed on
  ASSERT_TRUE(Pty.Write(Cat({Frame(unasked), Frame(broken)})));
  ASSERT_TRUE(WaitFor([&] { return Passed.Count() == 1; }));
  EXPECT_EQ(Passed.Get(), std::vector<Bytes>{broken});
  Bytes reply;
  ASSERT_TRUE(Ask(0, SumPacket(0), reply));
  // The link still answers normally after taking the unasked frame.
  EXPECT_EQ(reply, SumPacket(0, {'Q', 'V'}));
}

// ---- Worker, jobs, pausing -----------------------------------------------------------------

TEST(LinkWorker, JobGivenAtConstructionRunsAtOnceWithPassesAtLeastOneMsApart) {
  std::mutex lock;  // guards starts
  std::vector<test::TClock::time_point> starts;
  // The job is given at construction with no frame handler. It records the start time of each
  // pass.
  TSLIPWork link(nullptr, [&] {
    std::lock_guard<std::mutex> l(lock);
    starts.push_back(test::TClock::now());
  });
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(lock);
    return starts.size() >= 20;
  }));
  // Detaching first ensures that no pass appends to starts while it is checked.
  link.DetachJob();
  std::lock_guard<std::mutex> l(lock);
  // Each pair of consecutive passes must start at least 1 ms apart.
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 1ms);
}

TEST(LinkWorker, PauseHoldsBackTheNextPassAndResumeOrOpenReleaseIt) {
  std::atomic<int> passes{0};
  TSLIPWork link(nullptr, [&] { ++passes; });
  ASSERT_TRUE(WaitFor([&] { return passes > 0; }));
  link.Pause();
  // A pass may already be running when Pause is called, so up to one more pass is allowed.
  const int held = passes;  // a pass under way may still finish
  // WaitFor returns false when the 50 ms pass without the condition, so false here means the job
  // stayed held.
  EXPECT_FALSE(WaitFor([&] { return passes > held + 1; }, 50ms));
  link.Resume();
  EXPECT_TRUE(WaitFor([&] { return passes > held + 3; }));
  link.Pause();
  const int held2 = passes;
  // Open ends the pause even though it fails on a path that does not exist.
  link.Open("/nonexistent/ttyQV0", 115200);  // resumes even though it fails
  EXPECT_TRUE(WaitFor([&] { return passes > held2 + 3; }));
}

// An operation that pauses inside another one (a table write inside a download) must not let
// the job in when it resumes: only the last Resume does. A Resume too many is no credit for a
// later Pause, and SetJob and Open let the job go whatever pauses are held.
TEST(LinkWorker, PausesNestAndOnlyTheOutermostResumeReleasesTheJob) {
  std::atomic<int> passes{0};
  TSLIPWork link(nullptr, [&] { ++passes; });
  ASSERT_TRUE(WaitFor([&] { return passes > 0; }));
  // True when no more than one further pass starts within 50 ms, allowing for a pass already under
  // way.
  auto heldBack = [&] {
    const int held = passes;  // a pass under way may still finish
    return !WaitFor([&] { return passes > held + 1; }, 50ms);
  };
  // True when at least four more passes start, which shows the job is running freely.
  auto runs = [&] {
    const int held = passes;
    return WaitFor([&] { return passes > held + 3; });
  };

  link.Pause();
  link.Pause();
  link.Resume();
  EXPECT_TRUE(heldBack());
  link.Resume();
  EXPECT_TRUE(runs());

  // This Resume has no Pause to match. The next Pause must still hold the job, so an extra Resume
  // builds up no credit.
  link.Resume();  // unmatched
  link.Pause();
  EXPECT_TRUE(heldBack());
  link.Resume();
  EXPECT_TRUE(runs());

  struct TCase {
    const char* Name;
    std::function<void()> Release;
  };
  const TCase releases[] = {
      {"SetJob", [&] { link.SetJob([&] { ++passes; }); }},
      {"Open", [&] { link.Open("/nonexistent/ttyQV0", 115200); }},
  };
  for (const TCase& c : releases) {
    SCOPED_TRACE(c.Name);
    link.Pause();
    link.Pause();
    // SetJob or Open releases the job even though two pauses are still held.
    c.Release();
    EXPECT_TRUE(runs());
    // The pauses it dropped are not owed any more: the holders' Resumes change nothing, and
    // the next Pause holds the job back again.
    link.Resume();
    link.Resume();
    link.Pause();
    EXPECT_TRUE(heldBack());
    link.Resume();
    EXPECT_TRUE(runs());
  }
}

TEST(LinkWorker, SetJobFromInsideAJobRunsTheNewJobFromTheNextPass) {
  std::atomic<int> a{0}, b{0};
  // The pointer is set before the job is installed, so the job can call SetJob on its own engine.
  TSLIPWork* self = nullptr;
  std::unique_ptr<TSLIPWork> link;
  link = std::make_unique<TSLIPWork>(nullptr, nullptr);
  self = link.get();
  self->SetJob([&] {
    ++a;
    // The job replaces itself, so a runs exactly once and b runs on every later pass.
    self->SetJob([&] { ++b; });
  });
  ASSERT_TRUE(WaitFor([&] { return b >= 3; }));
  EXPECT_EQ(a, 1);
  // A null job stops the passes: at most one pass already under way may still count.
  link->SetJob(nullptr);
  const int held = b;
  EXPECT_FALSE(WaitFor([&] { return b > held + 1; }, 50ms));
}

TEST(LinkWorker, SetJobOnAPausedLinkResumesIt) {
  std::atomic<int> passes{0};
  TSLIPWork link(nullptr, nullptr);
  // Pausing with no job installed. Installing a job then also ends the pause.
  link.Pause();
  link.SetJob([&] { ++passes; });
  EXPECT_TRUE(WaitFor([&] { return passes >= 3; }));
}

TEST(LinkWorker, DetachJobWaitsForThePassUnderWay) {
  std::atomic<bool> inside{false}, release{false}, passDone{false};
  std::atomic<int> passes{0};
  TSLIPWork link(nullptr, [&] {
    ++passes;
    inside = true;
    // Blocks inside the pass until the test releases it, so that DetachJob can be seen waiting for
    // it.
    WaitFor([&] { return release.load(); });
    passDone = true;
  });
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
  std::atomic<bool> detached{false};
  bool doneWhenDetached = false;
  std::thread owner([&] {
    link.DetachJob();
    doneWhenDetached = passDone;
    detached = true;
  });
  // While the pass is held, DetachJob must not return.
  EXPECT_FALSE(WaitFor([&] { return detached.load(); }, 100ms));
  release = true;
  owner.join();
  // The pass had finished before DetachJob returned, and no new pass starts after it.
  EXPECT_TRUE(doneWhenDetached);
  const int held = passes;
  EXPECT_FALSE(WaitFor([&] { return passes > held; }, 50ms));
}

TEST_F(LinkTest, PausedWindowTransactStartsOnlyAfterTheJobsTransactReturned) {
  OpenLink(0);
  std::atomic<int> seq{0}, cmd2At{-1};
  TResponder dev(Pty, [&](const Bytes& P) {
    // Command 1 is never answered by the responder, so the job's Transact stays waiting until the
    // test writes its reply.
    if (P[1] != 2) return Bytes{};  // command 1 is answered by hand below
    cmd2At = ++seq;
    return Frame(SumPacket(2, {0x22}));
  });
  std::atomic<int> passes{0};
  std::atomic<bool> jobOk{false};
  Link->SetJob([&] {
    // Only the first pass makes a request, which keeps the request count and the order of events
    // predictable.
    if (++passes != 1) return;
    const Bytes req = SumPacket(1);
    uint8_t reply[kLinkBufferSize];
    int len = kLinkBufferCapacity;
    jobOk = Link->Transact(1, req.data(), static_cast<int>(req.size()), reply, len, 10000);
  });
  ASSERT_TRUE(WaitFor([&] { return dev.RequestCount() == 1; }));
  // The pause does not stop the pass in progress, whose Transact for command 1 is still waiting.
  Link->Pause();  // the pass under way goes on
  bool windowOk = false;
  Bytes windowReply;
  std::thread window([&] { windowOk = Ask(2, SumPacket(2), windowReply); });
  // For 200 ms the window's Ask for command 2 must not reach the wire while the job's Transact is
  // still waiting.
  EXPECT_FALSE(WaitFor([&] { return cmd2At != -1; }, 200ms));
  // The ordering is recorded before the command-1 reply is written, so cmd2At being greater proves
  // command 2 went out afterward.
  const int answeredAt = ++seq;
  ASSERT_TRUE(Pty.Write(Frame(SumPacket(1, {0x11}))));
  window.join();
  EXPECT_TRUE(jobOk);
  EXPECT_TRUE(windowOk);
  EXPECT_EQ(windowReply, SumPacket(2, {0x22}));
  EXPECT_GT(cmd2At, answeredAt);
  // Still paused: no new pass.
  EXPECT_FALSE(WaitFor([&] { return passes > 1; }, 50ms));
  Link->Resume();
  EXPECT_TRUE(WaitFor([&] { return passes > 1; }));
  // The job captures locals of this test by reference, and the engine outlives them as a fixture
  // member.
  Link->DetachJob();  // the job refers to this test's locals
}

TEST_F(LinkTest, TransactsFromWorkerAndAnotherThreadTakeTurns) {
  OpenLink(0);
  // Each reply echoes its command as data, so a reply meant for the other thread would show up as
  // a mismatch.
  TResponder dev(Pty, [](const Bytes& P) { return Frame(SumPacket(P[1], {P[1]})); });
  std::atomic<int> jobFails{0}, jobDone{0};
  Link->SetJob([&] {
    const Bytes req = SumPacket(3);
    uint8_t reply[kLinkBufferSize];
    int len = kLinkBufferCapacity;
    // A failed Transact, or a reply carrying the wrong command's data, counts as a failure.
    if (!Link->Transact(3, req.data(), static_cast<int>(req.size()), reply, len, 5000) ||
        Bytes(reply, reply + len) != SumPacket(3, {3})) {
      ++jobFails;
    }
    ++jobDone;
  });
  // The test thread and the worker each make 50 transactions against the same link concurrently.
  for (int i = 0; i < 50; ++i) {
    Bytes reply;
    ASSERT_TRUE(Ask(4, SumPacket(4), reply));
    ASSERT_EQ(reply, SumPacket(4, {4}));
  }
  ASSERT_TRUE(WaitFor([&] { return jobDone >= 50; }));
  Link->DetachJob();
  EXPECT_EQ(jobFails, 0);
}

TEST(LinkLife, DestroyingEndsAJobBlockedInATransact) {
  TPty pty;
  TResponder dev(pty, [](const Bytes&) { return Bytes{}; });
  auto link = std::make_unique<TSLIPWork>(nullptr, nullptr);
  link->Open(pty.SlavePath(), 115200);
  TSLIPWork* l = link.get();
  // The job holds a raw pointer to the engine and blocks in a 60 s Transact that is never
  // answered.
  link->SetJob([l] {
    const Bytes req = SumPacket(1);
    uint8_t reply[kLinkBufferSize];
    int len = kLinkBufferCapacity;
    l->Transact(1, req.data(), static_cast<int>(req.size()), reply, len, 60000);
  });
  ASSERT_TRUE(WaitFor([&] { return dev.RequestCount() >= 1; }));
  const auto start = test::TClock::now();
  // Destroying the engine must end the blocked Transact and the job long before its time-out.
  link.reset();
  EXPECT_LT(test::TClock::now() - start, 30s);
}

}  // namespace
}  // namespace qvcal
