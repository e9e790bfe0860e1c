// Port naming, the port list, opening rules and the link's buffered reads.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "WaitUntil.h"
#include "camera/Simplelink.h"
#include "platform/serial/Serial.h"
#include "support/SimWheel.h"

namespace {

using namespace std::chrono_literals;

// An empty expected path marks a number the mapping refuses; only a non-empty expectation has its
// leading "$" swapped for the directory.
struct PathCase {
    int port;
    const char* expected;  // with "$" standing for the serial directory
};

// With a serial directory set, port n maps to COM<n> inside it with no offset, so 0 stays COM0 and
// 65535 is accepted, while a negative number gives the empty path.
TEST(SerialPortPath, MapsComNumbersIntoTheSerialDirectory)
{
    ScopedSerialDir dir;
    const PathCase cases[] = {{4, "$/COM4"}, {0, "$/COM0"}, {12, "$/COM12"}, {65535, "$/COM65535"}, {-1, ""}};
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.port);
        std::string expected = c.expected;
        // Without this guard the replace would insert the directory into the empty expectation for
        // -1, since position 0 of an empty string is a valid place to replace at.
        if (!expected.empty())
            expected.replace(0, 1, dir.Path());
        EXPECT_EQ(SerialPortPath(c.port), expected);
    }
}

// With the variable unset or empty, COM numbers map one lower onto /dev/ttyS: COM1 is ttyS0, COM4
// is ttyS3, COM255 is ttyS254, and 0 or a negative number has no tty and gives the empty path.
TEST(SerialPortPath, MapsComNumbersOntoTtySWithoutTheDirectory)
{
    ScopedSerialDir restoresEnvironment;
    // Null stands for removing the variable; the empty string is the second way of having no
    // directory, and both must give the same paths.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value)
            ::setenv("HALVORN_SERIAL_DIR", value, 1);
        else
            ::unsetenv("HALVORN_SERIAL_DIR");
        const PathCase cases[] = {{1, "/dev/ttyS0"}, {4, "/dev/ttyS3"}, {255, "/dev/ttyS254"}, {0, ""}, {-3, ""}};
        for (const PathCase& c : cases) {
            SCOPED_TRACE(c.port);
            EXPECT_EQ(SerialPortPath(c.port), c.expected);
        }
    }
}

// Only entries named COM plus a decimal number that resolve to a character device are listed: the
// plain file, the dangling link, COM05 and COMX are skipped, and 255 falls outside the range the
// list covers.
TEST(SerialPortList, ListsCharacterDevicesNamedComNInTheDirectory)
{
    ScopedSerialDir dir;
    SimWheel wheel(3, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    ASSERT_TRUE(dir.Link(0, "/dev/null"));
    ASSERT_TRUE(dir.Link(7, "/dev/null"));
    ASSERT_TRUE(dir.PlainFile(12));                       // not a device
    ASSERT_TRUE(dir.Link(20, dir.Path() + "/missing"));   // dangling
    ASSERT_TRUE(dir.Link(255, "/dev/null"));              // beyond the listed range
    ASSERT_EQ(::symlink("/dev/null", (dir.Path() + "/COM05").c_str()), 0);  // not the name of COM5
    ASSERT_EQ(::symlink("/dev/null", (dir.Path() + "/COMX").c_str()), 0);

    // The list comes back in ascending order, not in the order the entries were made (3 was made
    // first).
    EXPECT_EQ(ListSerialPorts(), (std::vector<int>{0, 3, 7}));
    // SerialPortExists applies the same rules to one number, so COM05 does not stand for 5, and
    // neither a plain file nor a dangling link counts.
    EXPECT_FALSE(SerialPortExists(5));
    EXPECT_FALSE(SerialPortExists(12));
    EXPECT_FALSE(SerialPortExists(20));
}

TEST(SerialPortList, EmptyDirectoryListsNothing)
{
    ScopedSerialDir dir;
    EXPECT_TRUE(ListSerialPorts().empty());
}

// Port 9 has no entry and -1 has no path at all, while port 2 exists as a character device but is
// not a terminal; each refusal leaves the link closed.
TEST(SerialOpen, RefusesMissingPortsAndDevicesThatAreNoTerminal)
{
    ScopedSerialDir dir;
    ASSERT_TRUE(dir.Link(2, "/dev/null"));
    CSimpleLink link;
    EXPECT_FALSE(link.Open(9, 9600));
    EXPECT_FALSE(link.Open(2, 9600));
    EXPECT_FALSE(link.Open(-1, 9600));
    EXPECT_FALSE(link.IsOpen());
}

// A held port is refused to a second link and to the bare SerialOpen alike, and the refusal must
// not disturb the holder's writes.
TEST(SerialOpen, SecondOpenOfABusyPortFails)
{
    ScopedSerialDir dir;
    SimWheel wheel(5, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    CSimpleLink first;
    CSimpleLink second;
    ASSERT_TRUE(first.Open(5, 9600));
    EXPECT_FALSE(second.Open(5, 9600));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(SerialOpen(5), kInvalidSerialHandle);

    // The holder is undisturbed, and the port is free again once it lets go.
    EXPECT_TRUE(first.Write("Z", 1));
    EXPECT_TRUE(wheel.WaitReceived(1, kArrival));
    EXPECT_EQ(wheel.Received(), "Z");
    first.Close();
    EXPECT_TRUE(second.Open(5, 9600));
}

// A second Open on an open link is refused whether it names the same port or another, and the link
// keeps its first port: the write below still reaches wheel four.
TEST(SimpleLink, OpenOnAnOpenLinkFailsAndKeepsTheLink)
{
    ScopedSerialDir dir;
    SimWheel four(4, SimWheelOptions::Silent());
    SimWheel six(6, SimWheelOptions::Silent());
    ASSERT_TRUE(four.Ok() && six.Ok());
    CSimpleLink link;
    ASSERT_TRUE(link.Open(4, 9600));
    EXPECT_FALSE(link.Open(4, 9600));
    EXPECT_FALSE(link.Open(6, 9600));
    ASSERT_TRUE(link.IsOpen());
    ASSERT_TRUE(link.Write("Z", 1));
    ASSERT_TRUE(four.WaitReceived(1, kArrival));
    EXPECT_EQ(four.Received(), "Z");
    // The failed attempt left port 6 free.
    CSimpleLink other;
    EXPECT_TRUE(other.Open(6, 9600));
}

// On a never-opened link ReadByte gives 0 as its empty value and TakeByte reports false, while
// Close still reports success.
TEST(SimpleLink, ClosedLinkWritesNothingAndReadsNothing)
{
    CSimpleLink link;
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.Write("OC", 2));
    EXPECT_EQ(link.BytesAvailable(), 0u);
    EXPECT_EQ(link.ReadByte(), 0);
    std::uint8_t byte = 0xFF;
    EXPECT_FALSE(link.TakeByte(byte));
    EXPECT_TRUE(link.Close());
}

// Open accepts 14400 rather than refusing a rate outside the usual standard set.
TEST(SimpleLink, RateOutsideTheStandardOnesStillOpens)
{
    ScopedSerialDir dir;
    SimWheel wheel(4, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    CSimpleLink link;
    EXPECT_TRUE(link.Open(4, 14400));
}

TEST(SimpleLink, HandsOutQueuedBytesInOrderThroughItsBuffer)
{
    ScopedSerialDir dir;
    SimWheel wheel(4, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    CSimpleLink link;
    ASSERT_TRUE(link.Open(4, 9600));

    // CR, LF, NUL and the XON/XOFF codes 0x11 and 0x13 would be altered or eaten by a cooked line,
    // so they show the link hands bytes through raw.
    const std::string sent("A\r\n\0\x11\x13", 6);  // raw: nothing translated or swallowed
    wheel.Send(sent);
    ASSERT_TRUE(WaitUntil([&] { return link.BytesAvailable() == sent.size(); }));

    // The first byte pulls everything queued into the buffer at once.
    EXPECT_EQ(link.ReadByte(), 'A');
    // BytesAvailable counts what waits in the link's buffer as well as in the driver: after one
    // byte of six is handed out, it reports the five still buffered.
    EXPECT_EQ(link.readFill, 6u);
    EXPECT_EQ(link.readIndex, 1u);
    EXPECT_EQ(link.BytesAvailable(), 5u);

    std::string rest;
    std::uint8_t byte = 0;
    while (link.TakeByte(byte))
        rest.push_back(static_cast<char>(byte));
    EXPECT_EQ(rest, sent.substr(1));
    EXPECT_EQ(link.BytesAvailable(), 0u);
    // A read NUL and "nothing left" both come out of ReadByte as 0, which is why the loop above
    // relies on TakeByte's result for the NUL in the data.
    EXPECT_EQ(link.ReadByte(), 0);
}

TEST(SimpleLink, WritesReachThePeerUnchanged)
{
    ScopedSerialDir dir;
    SimWheel wheel(4, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    CSimpleLink link;
    ASSERT_TRUE(link.Open(4, 9600));
    // The DEL byte 0x7f joins the control codes, since a line with editing on would treat it as
    // erase.
    const std::string bytes("O\r\n\0\x11\x13\x7f", 7);  // nothing is translated or swallowed
    ASSERT_TRUE(link.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    ASSERT_TRUE(wheel.WaitReceived(bytes.size(), kArrival));
    EXPECT_EQ(wheel.Received(), bytes);
}

// FillLine fills the port's outgoing queue while the wheel does not read; after that each Write
// must fail within kPromptCall instead of waiting, and the link stays open.
TEST(SimpleLink, WriteToAPortThatDoesNotDrainFailsAtOnceAndSendsNothing)
{
    ScopedSerialDir dir;
    SimWheel wheel(4, SimWheelOptions::Deaf());
    ASSERT_TRUE(wheel.Ok());
    CSimpleLink link;
    ASSERT_TRUE(link.Open(4, 9600));
    ASSERT_TRUE(FillLine(link));

    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(link.Write("Y", 1));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptCall);
    }
    EXPECT_TRUE(link.IsOpen());

    // Once the wheel listens again the line drains and writes go through;
    // none of the refused ones went out.
    wheel.SetDeaf(false);
    ASSERT_TRUE(WaitUntil([&] { return link.Write("Y", 1); }, 5000ms));
    ASSERT_TRUE(WaitUntil([&] { const std::string got = wheel.Received(); return !got.empty() && got.back() == 'Y'; }));
    const std::string got = wheel.Received();
    EXPECT_EQ(std::count(got.begin(), got.end(), 'Y'), 1);
    // Everything before the last byte is FillLine's 'Z' filler, so not one of the five refused
    // writes left even part of itself on the line.
    EXPECT_EQ(got.find_first_not_of('Z'), got.size() - 1);
}

TEST(SimpleLink, OpenMakesALineLeftCookedRaw)
{
    ScopedSerialDir dir;
    SimWheel wheel(4, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    // Someone left the line cooked: echo, line editing, CR/LF translation, XON/XOFF.
    const int fd = ::open(wheel.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio {};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    tio.c_lflag |= ECHO | ICANON | ISIG;
    tio.c_iflag |= ICRNL | IXON;
    tio.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
    ::close(fd);

    CSimpleLink link;
    ASSERT_TRUE(link.Open(4, 9600));
    // Under the cooked settings CR would turn into LF, 0x13 would stop output as XOFF and 0x03
    // would raise a signal; all five bytes must arrive as sent.
    const std::string in("A\r\x13" "B\x03", 5);
    wheel.Send(in);
    ASSERT_TRUE(WaitUntil([&] { return link.BytesAvailable() == in.size(); }));
    std::string got;
    std::uint8_t byte = 0;
    while (link.TakeByte(byte))
        got.push_back(static_cast<char>(byte));
    EXPECT_EQ(got, in);

    // Nothing echoed back to the wheel, and a line feed goes out alone.
    ASSERT_TRUE(link.Write("\nZ", 2));
    ASSERT_TRUE(WaitUntil([&] { return !wheel.Received().empty() && wheel.Received().back() == 'Z'; }));
    // With OPOST and ONLCR still on, the line feed would go out as CR LF; with ECHO on, the
    // wheel's own bytes would come back to it.
    EXPECT_EQ(wheel.Received(), "\nZ");
}

}  // namespace

namespace {

// Reads every byte the link hands out now.
std::string TakeAll(CSimpleLink& link)
{
    std::string got;
    std::uint8_t byte = 0;
    while (link.TakeByte(byte))
        got.push_back(static_cast<char>(byte));
    return got;
}

// Each link keeps its own buffer: a byte pulled into one is counted and handed out only by that
// link.
TEST(SimpleLinkBuffer, BytesOfOnePortAreNeverHandedToAnother)
{
    ScopedSerialDir dir;
    SimWheel four(4, SimWheelOptions::Silent());
    SimWheel six(6, SimWheelOptions::Silent());
    ASSERT_TRUE(four.Ok() && six.Ok());
    CSimpleLink a;
    CSimpleLink b;
    ASSERT_TRUE(a.Open(4, 9600));
    ASSERT_TRUE(b.Open(6, 9600));

    four.Send("AB");
    ASSERT_TRUE(WaitUntil([&] { return a.BytesAvailable() == 2; }));
    EXPECT_EQ(a.ReadByte(), 'A');  // 'B' waits in a's own buffer
    EXPECT_EQ(a.Buffered(), 1u);
    EXPECT_EQ(b.Buffered(), 0u);
    EXPECT_EQ(b.BytesAvailable(), 0u);
    EXPECT_EQ(b.ReadByte(), 0);
    std::uint8_t byte = 0;
    EXPECT_FALSE(b.TakeByte(byte));
    EXPECT_EQ(a.ReadByte(), 'B');

    // Left unread when its link closes, a byte is gone with it.
    four.Send("CD");
    ASSERT_TRUE(WaitUntil([&] { return a.BytesAvailable() == 2; }));
    EXPECT_EQ(a.ReadByte(), 'C');
    a.Close();
    // Close discards what was buffered, here the 'D' pulled in with 'C', and the reopened link
    // finds it neither buffered nor back in the driver.
    EXPECT_EQ(a.readFill - a.readIndex, 0u);
    ASSERT_TRUE(a.Open(4, 9600));
    EXPECT_EQ(a.BytesAvailable(), 0u);
    EXPECT_EQ(TakeAll(a), "");

    // The other port's own bytes still arrive whole.
    six.Send("XY");
    ASSERT_TRUE(WaitUntil([&] { return b.BytesAvailable() == 2; }));
    EXPECT_EQ(TakeAll(b), "XY");
}

struct ShortReadCase {
    const char* before;  // what the previous read filled the buffer with
    const char* next;    // what the next read brings
};

// After a full read readFill still counts the old bytes; the next read must reset it so that, for
// example, "STALE" followed by "AB" yields only "AB", never "AB" plus "ALE".
TEST(SimpleLinkBuffer, AShorterOrEmptyReadNeverHandsOutWhatAnEarlierOneLeft)
{
    ScopedSerialDir dir;
    SimWheel wheel(4, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    const ShortReadCase cases[] = {{"STALE", "AB"}, {"STALE", "Q"}, {"LONGER-STALE", ""}, {"X", "YZ"}};
    for (const ShortReadCase& c : cases) {
        SCOPED_TRACE(c.before);
        CSimpleLink link;
        ASSERT_TRUE(link.Open(4, 9600));
        const std::string before = c.before;
        wheel.Send(before);
        ASSERT_TRUE(WaitUntil([&] { return link.BytesAvailable() == before.size(); }));
        ASSERT_EQ(TakeAll(link), before);
        ASSERT_EQ(link.readFill, before.size());  // the buffer still holds the old bytes, all read

        const std::string next = c.next;
        wheel.Send(next);
        ASSERT_TRUE(WaitUntil([&] { return link.BytesAvailable() == next.size(); }));
        EXPECT_EQ(TakeAll(link), next);
        EXPECT_EQ(link.ReadByte(), 0);
        EXPECT_EQ(link.BytesAvailable(), 0u);
    }
}

struct BoundsCase {
    std::uint16_t index;
    std::uint32_t fill;
};

// Each pair either puts readIndex past readFill or readFill past SerialReadBufferSize, or both;
// Buffered must treat any such pair as empty rather than read outside the buffer, even while 'b'
// is in it.
TEST(SimpleLinkBuffer, BoundsThatDoNotDescribeTheBufferCountAsEmpty)
{
    ScopedSerialDir dir;
    SimWheel wheel(4, SimWheelOptions::Silent());
    ASSERT_TRUE(wheel.Ok());
    const BoundsCase cases[] = {{0, 70000}, {0, SerialReadBufferSize + 1}, {9000, 100}, {65535, 70000}, {5, 4}};
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " / " << c.fill);
        CSimpleLink link;
        ASSERT_TRUE(link.Open(4, 9600));
        wheel.Send("ab");
        ASSERT_TRUE(WaitUntil([&] { return link.BytesAvailable() == 2; }));
        ASSERT_EQ(link.ReadByte(), 'a');  // the buffer is this link's

        link.readIndex = c.index;
        link.readFill = c.fill;
        EXPECT_EQ(link.Buffered(), 0u);
        EXPECT_EQ(link.BytesAvailable(), 0u);  // nothing queued in the driver either
        EXPECT_EQ(link.ReadByte(), 0);

        // The next read starts the buffer afresh.
        wheel.Send("cd");
        ASSERT_TRUE(WaitUntil([&] { return link.BytesAvailable() == 2; }));
        EXPECT_EQ(TakeAll(link), "cd");
        // A fresh read sets readFill back within the buffer's size, however far out it was set
        // before.
        EXPECT_LE(link.readFill, SerialReadBufferSize);
    }
}

}  // namespace
