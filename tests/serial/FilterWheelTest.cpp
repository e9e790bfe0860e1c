// The filter-wheel protocol over a real pseudo-terminal: status pairs in,
// position commands out, and connecting.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "WaitUntil.h"
#include "camera/Simplelink.h"
#include "platform/win/WinApi.h"
#include "support/SimWheel.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 4;

// A wheel that says nothing unless the test makes it, and the filter wheel
// object connected to it.
class ScriptedWheel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Ok());
        ASSERT_TRUE(wheel.Connect(kPort, 9600));
    }

    // What the wheel has received, closed off by a marker the test writes
    // after the call under test, so that nothing can still be on its way.
    std::string SentSoFar()
    {
        const std::size_t before = sim.Received().size();
        EXPECT_TRUE(wheel.link.Write("Z", 1));
        EXPECT_TRUE(WaitUntil([&] {
            const std::string got = sim.Received();
            return got.size() > before && got.back() == 'Z';
        }));
        std::string got = sim.Received();
        got.pop_back();
        sim.ClearReceived();
        return got;
    }

    ScopedSerialDir dir;
    SimWheel sim{kPort, SimWheelOptions::Silent()};
    CFilterWheel wheel;
};

struct StatusCase {
    const char* bytes;
    std::int32_t position;
    bool moving;
};

TEST_F(ScriptedWheel, JudgesStatusPairs)
{
    const StatusCase cases[] = {
        {"CC", 1, false},
        {"BM", 3, true},
        {"RB", 4, true},
        {"GM", 2, false},    // a pair starting with green is always standing
        {"GR", 2, false},
        {"XBB", 3, false},   // X-B is no pair; B-B is
        {"GGBM", 3, true},   // G-G, G-B, B-M in turn; the last decides
        {"BMGG", 2, false},
        {"CCX", 1, false},   // a stray byte only breaks a pair
        {"MC", 0, false},    // 'M' never names a filter
        {"CXC", 0, false},
        {"cc", 0, false},    // only capitals count
        {"RR", 4, false},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(wheel.Connect(kPort, 9600));  // starts with no position reported
        ASSERT_TRUE(Arrive(sim, wheel.link, c.bytes));
        wheel.PollStatus();
        EXPECT_EQ(wheel.position, c.position);
        EXPECT_EQ(wheel.moving != 0, c.moving);
        EXPECT_EQ(wheel.link.BytesAvailable(), 0u);  // a poll reads all that waits
    }
}

TEST_F(ScriptedWheel, SingleWaitingByteWaitsForTheNextPoll)
{
    ASSERT_TRUE(Arrive(sim, wheel.link, "B"));
    wheel.PollStatus();
    EXPECT_EQ(wheel.position, 0);
    EXPECT_EQ(wheel.link.BytesAvailable(), 1u);
    EXPECT_EQ(wheel.link.Buffered(), 0u);  // still in the driver, not read

    ASSERT_TRUE(Arrive(sim, wheel.link, "B"));
    wheel.PollStatus();
    EXPECT_EQ(wheel.position, 3);
    EXPECT_FALSE(wheel.moving);
    EXPECT_EQ(wheel.link.BytesAvailable(), 0u);
}

TEST_F(ScriptedWheel, PairsDoNotReachAcrossPolls)
{
    ASSERT_TRUE(Arrive(sim, wheel.link, "CCB"));
    wheel.PollStatus();
    EXPECT_EQ(wheel.position, 1);
    EXPECT_TRUE(wheel.moving);

    // B-M would read as blue and moving; the first byte of a poll pairs with nothing.
    ASSERT_TRUE(Arrive(sim, wheel.link, "MC"));
    wheel.PollStatus();
    EXPECT_EQ(wheel.position, 1);
    EXPECT_TRUE(wheel.moving);
}

TEST_F(ScriptedWheel, PollWithoutBytesChangesNothing)
{
    ASSERT_TRUE(Arrive(sim, wheel.link, "RR"));
    wheel.PollStatus();
    wheel.PollStatus();
    EXPECT_EQ(wheel.position, 4);
    EXPECT_FALSE(wheel.moving);
}

// The time of the last status is the time of the poll that accepted a pair:
// moving pairs count, bytes that make no pair and polls that read nothing
// leave it, and Connect forgets it.
TEST_F(ScriptedWheel, NotesWhenTheLastStatusArrived)
{
    win::FakeClock clock(1000);
    ASSERT_TRUE(Arrive(sim, wheel.link, "BM"));
    wheel.PollStatus();
    EXPECT_EQ(wheel.statusTick, 1000u);

    clock.Advance(700);
    wheel.PollStatus();
    ASSERT_TRUE(Arrive(sim, wheel.link, "XMB"));  // no pair among them
    wheel.PollStatus();
    EXPECT_EQ(wheel.statusTick, 1000u);

    ASSERT_TRUE(Arrive(sim, wheel.link, "RM"));
    wheel.PollStatus();
    EXPECT_EQ(wheel.statusTick, 1700u);

    ASSERT_TRUE(wheel.Connect(kPort, 9600));
    EXPECT_EQ(wheel.pairFirst, 0);
    EXPECT_EQ(wheel.statusTick, 0u);
}

struct CommandCase {
    int code;
    const char* wire;
    bool result;
};

TEST_F(ScriptedWheel, SelectFilterWritesTheCommand)
{
    const CommandCase cases[] = {
        {1, "OC", true}, {2, "OG", true}, {3, "OB", true}, {4, "OR", true},
        {5, "O", false}, {0, "O", false}, {-1, "O", false},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(wheel.SelectFilter(c.code), c.result);
        EXPECT_EQ(SentSoFar(), c.wire);
        EXPECT_TRUE(wheel.connected);
        EXPECT_FALSE(wheel.stalled);
    }
    EXPECT_TRUE(wheel.SelectClear());
    EXPECT_EQ(SentSoFar(), "OC");
}

TEST_F(ScriptedWheel, CommandOnAClosedLinkWritesNothingAndForgetsTheWheel)
{
    ASSERT_TRUE(Arrive(sim, wheel.link, "GG"));
    wheel.PollStatus();
    ASSERT_EQ(wheel.position, 2);
    wheel.link.Close();

    EXPECT_FALSE(wheel.SelectFilter(2));
    EXPECT_FALSE(wheel.SelectClear());
    EXPECT_FALSE(wheel.connected);
    EXPECT_EQ(wheel.position, 0);
    EXPECT_FALSE(wheel.moving);

    ASSERT_TRUE(wheel.link.Open(kPort, 9600));
    EXPECT_EQ(SentSoFar(), "");
}

TEST(FilterWheel, StartsClosedAndCommandsFail)
{
    CFilterWheel wheel;
    EXPECT_FALSE(wheel.connected);
    EXPECT_EQ(wheel.position, 0);
    EXPECT_FALSE(wheel.moving);
    EXPECT_FALSE(wheel.link.IsOpen());
    EXPECT_FALSE(wheel.SelectFilter(2));
    EXPECT_EQ(wheel.position, 0);
    wheel.PollStatus();
    EXPECT_EQ(wheel.position, 0);
}

struct ConnectCase {
    std::uint32_t port;
    std::uint32_t baud;
    bool connected;
};

TEST(FilterWheel, ConnectOpensOnlyInRange)
{
    ScopedSerialDir dir;
    // Wheels behind every number tried, so a refusal can only come from the range.
    SimWheel four(4, SimWheelOptions::Silent());
    SimWheel big(70000, SimWheelOptions::Silent());
    SimWheel edge(65536, SimWheelOptions::Silent());
    SimWheel last(65535, SimWheelOptions::Silent());
    ASSERT_TRUE(four.Ok() && big.Ok() && edge.Ok() && last.Ok());

    const ConnectCase cases[] = {
        {70000, 9600, false}, {65536, 9600, false}, {4, 230400, false}, {4, 115201, false},
        {65535, 9600, true},  {4, 115200, true},    {4, 9600, true},     {9, 9600, false},
    };
    CFilterWheel wheel;
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << " @ " << c.baud);
        // Each attempt starts from a connected wheel: a refused one must also close it.
        ASSERT_TRUE(wheel.Connect(4, 9600));
        EXPECT_EQ(wheel.Connect(c.port, c.baud), c.connected);
        EXPECT_EQ(wheel.connected != 0, c.connected);
        EXPECT_EQ(wheel.link.IsOpen(), c.connected);
        EXPECT_EQ(wheel.position, 0);
    }
}

TEST_F(ScriptedWheel, ConnectStartsOverWithNoPosition)
{
    ASSERT_TRUE(Arrive(sim, wheel.link, "BM"));
    wheel.PollStatus();
    ASSERT_EQ(wheel.position, 3);
    ASSERT_TRUE(wheel.moving);

    EXPECT_TRUE(wheel.Connect(kPort, 9600));
    EXPECT_EQ(wheel.position, 0);
    EXPECT_FALSE(wheel.moving);
}

TEST_F(ScriptedWheel, ConnectToABusyPortFails)
{
    wheel.Close();
    CSimpleLink holder;
    ASSERT_TRUE(holder.Open(kPort, 9600));
    EXPECT_FALSE(wheel.Connect(kPort, 9600));
    EXPECT_FALSE(wheel.SelectClear());
}

TEST(FilterWheel, DestructionReleasesThePort)
{
    ScopedSerialDir dir;
    SimWheel sim(kPort, SimWheelOptions::Silent());
    ASSERT_TRUE(sim.Ok());
    {
        CFilterWheel wheel;
        ASSERT_TRUE(wheel.Connect(kPort, 9600));
    }
    CSimpleLink link;
    EXPECT_TRUE(link.Open(kPort, 9600));
}

// The port probe's own sequence: connect, ask for clear, then rounds of
// poll and 20 ms until a position is reported (the probe gives up after
// ten; a test that expects an answer gives a loaded machine more).
bool Probe(CFilterWheel& wheel, std::uint32_t port, int rounds = 10)
{
    wheel.Connect(port, 9600);
    wheel.SelectClear();
    for (int round = 0; round < rounds; ++round) {
        wheel.PollStatus();
        std::this_thread::sleep_for(20ms);
        if (wheel.position != 0)
            return true;
    }
    return false;
}

// A wheel that stops reading: the port's queue fills and stays full.
TEST(FilterWheelStalled, CommandsFailAtOnceAndTheWheelIsKept)
{
    ScopedSerialDir dir;
    SimWheel sim(kPort, SimWheelOptions::Deaf());
    ASSERT_TRUE(sim.Ok());
    CFilterWheel wheel;
    ASSERT_TRUE(wheel.Connect(kPort, 9600));
    sim.Send("GG");
    ASSERT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.position == 2; }));
    ASSERT_TRUE(FillLine(wheel.link));

    for (const int code : {3, 1, 5}) {
        SCOPED_TRACE(code);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(wheel.SelectFilter(code));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptCall);
        EXPECT_TRUE(wheel.stalled);
        EXPECT_TRUE(wheel.connected);
        EXPECT_TRUE(wheel.link.IsOpen());
        EXPECT_EQ(wheel.position, 2);
    }
    // What the wheel reports still arrives while nothing can be sent.
    sim.Send("BB");
    EXPECT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.position == 3; }));

    // Listening again, the wheel drains the line; the next command goes out
    // whole and is the only one it ever hears (no letter without its 'O').
    sim.SetDeaf(false);
    ASSERT_TRUE(WaitUntil([&] { return wheel.SelectFilter(4); }, 5000ms));
    EXPECT_FALSE(wheel.stalled);
    ASSERT_TRUE(WaitUntil([&] { return sim.Commands() == 1; }));
    const std::string got = sim.Received();
    const std::size_t tail = got.find_first_not_of('Z');
    ASSERT_NE(tail, std::string::npos);
    EXPECT_EQ(got.substr(got.find_first_not_of('O', tail)), "R");
    EXPECT_EQ(sim.Commands(), 1u);

    // Connect starts over: nothing is pending.
    sim.SetDeaf(true);
    ASSERT_TRUE(FillLine(wheel.link));
    EXPECT_FALSE(wheel.SelectClear());
    EXPECT_TRUE(wheel.Connect(kPort, 9600));
    EXPECT_FALSE(wheel.stalled);
}

struct ProbeCase {
    const char* name;
    char start;
    bool silent;
    bool waitForCommand;
    bool splitPairs;
    const char* stray;
    bool found;
};

TEST(FilterWheelProbe, AnsweringWheelIsFoundAndSilentDeviceIsNot)
{
    const ProbeCase cases[] = {
        // name                start silent wait   split  stray    found
        {"answers when asked", 'R', false, true,  false, "",      true},
        {"reports all along",  'G', false, false, false, "",      true},
        {"stray bytes",        'B', false, true,  false, "x?\r", true},
        {"split pairs",        'B', false, false, true,  "",      true},
        {"silent",             'C', true,  false, false, "",      false},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSerialDir dir;
        SimWheelOptions options;
        options.start = c.start;
        options.silent = c.silent;
        options.waitForCommand = c.waitForCommand;
        options.splitPairs = c.splitPairs;
        options.stray = c.stray;
        SimWheel sim(kPort, options);
        ASSERT_TRUE(sim.Ok());
        CFilterWheel wheel;
        // What is asked is whether these answers are read as a wheel at
        // all, not how fast a busy machine delivers them.
        EXPECT_EQ(Probe(wheel, kPort, c.found ? 250 : 10), c.found);
        EXPECT_TRUE(sim.WaitReceived(2, kArrival));
        EXPECT_EQ(sim.Received(), "OC");
        EXPECT_TRUE(wheel.link.IsOpen());  // the link stays on the probed port
    }
}

TEST(FilterWheelLive, TurnReportsMovingThenStandingAtTheNewFilter)
{
    ScopedSerialDir dir;
    SimWheelOptions options;
    options.start = 'R';
    options.moveTime = 60ms;
    SimWheel sim(kPort, options);
    ASSERT_TRUE(sim.Ok());
    CFilterWheel wheel;
    ASSERT_TRUE(wheel.Connect(kPort, 9600));
    ASSERT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.position == 4 && !wheel.moving; }));

    ASSERT_TRUE(wheel.SelectFilter(3));
    EXPECT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.moving != 0; }));
    EXPECT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.position == 3 && !wheel.moving; }));
}

TEST(FilterWheelLive, WheelWaitsWithoutPeerUntilTheLinkReopens)
{
    ScopedSerialDir dir;
    SimWheel sim(kPort);
    ASSERT_TRUE(sim.Ok());
    EXPECT_TRUE(sim.WaitPeer(false, kArrival));

    CFilterWheel wheel;
    ASSERT_TRUE(wheel.Connect(kPort, 9600));
    EXPECT_TRUE(sim.WaitPeer(true, kArrival));
    EXPECT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.position == 1; }));

    wheel.Close();
    EXPECT_TRUE(sim.WaitPeer(false, kArrival));
    sim.SetPosition('G');

    ASSERT_TRUE(wheel.Connect(kPort, 9600));
    EXPECT_TRUE(sim.WaitPeer(true, kArrival));
    EXPECT_TRUE(WaitUntil([&] { wheel.PollStatus(); return wheel.position == 2; }));
}

// A sender faster than the polls: one poll judges what one read of the
// driver brings (a buffer's worth at most) and returns, leaving the rest
// queued for the next poll and nothing behind in the link's buffer.
TEST_F(ScriptedWheel, PollReadsTheDriverOnceHoweverMuchWaits)
{
    constexpr std::size_t kSent = 4 * SerialReadBufferSize;
    std::string flood;
    while (flood.size() < kSent)
        flood += "GGBM";
    const std::size_t sent = sim.Send(flood);
    ASSERT_GT(sent, SerialReadBufferSize + 2);
    // The line discipline holds a few KiB; the rest waits behind it.
    ASSERT_TRUE(WaitUntil([&] { return wheel.link.BytesAvailable() >= 2; }));
    std::this_thread::sleep_for(50ms);

    wheel.PollStatus();
    EXPECT_EQ(wheel.link.Buffered(), 0u);
    EXPECT_TRUE(wheel.position == 2 || wheel.position == 3);

    // What the poll left is still there, in order, for the polls after it.
    std::size_t left = 0;
    std::uint8_t byte = 0;
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < 200ms) {
        if (wheel.link.TakeByte(byte)) {
            ++left;
            quietSince = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_GE(left, sent - SerialReadBufferSize);
    EXPECT_LT(left, sent);
}

struct AnswerCase {
    const char* bytes;
    bool answers;  // standing at clear, or turning
};

TEST_F(ScriptedWheel, OnlyClearOrTurningAnswersATurnToClear)
{
    const AnswerCase cases[] = {
        {"CC", true}, {"GM", true}, {"BM", true}, {"RB", true}, {"CM", true},
        {"GG", false}, {"BB", false}, {"RR", false}, {"EGGS", false}, {"XX", false}, {"", false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(wheel.Connect(kPort, 9600));
        if (*c.bytes) {
            ASSERT_TRUE(Arrive(sim, wheel.link, c.bytes));
        }
        wheel.PollStatus();
        EXPECT_EQ(wheel.ReportsClearOrTurning(), c.answers);
    }
}

}  // namespace
