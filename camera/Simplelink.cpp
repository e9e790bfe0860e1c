#include "camera/Simplelink.h"

#include <algorithm>

#include "platform/win/WinApi.h"

// ---- CSimpleLink -----------------------------------------------------------

CSimpleLink::CSimpleLink() : readBuffer{}, readIndex(0), readFill(0), hPort(kInvalidSerialHandle) {}

CSimpleLink::~CSimpleLink()
{
    Close();
}

bool CSimpleLink::Open(int port, std::uint32_t baud)
{
    if (IsOpen())
        return false;
    const SerialHandle handle = SerialOpen(port);
    if (handle == kInvalidSerialHandle)
        return false;
    hPort = handle;
    // A line that refuses a setting still carries bytes; the wheel answers
    // or it does not, and that is what the caller looks at.
    SerialConfigure(hPort, baud);
    return true;
}

bool CSimpleLink::Close()
{
    if (IsOpen())
        SerialClose(hPort);
    hPort = kInvalidSerialHandle;
    // What this port sent and nobody took goes with it.
    EmptyBuffer();
    return true;
}

void CSimpleLink::EmptyBuffer()
{
    readIndex = 0;
    readFill = 0;
}

bool CSimpleLink::IsOpen() const
{
    return hPort != kInvalidSerialHandle;
}

bool CSimpleLink::Write(const void* bytes, std::uint32_t count)
{
    if (!IsOpen())
        return false;
    return SerialWrite(hPort, bytes, count) == count;
}

std::uint32_t CSimpleLink::Buffered() const
{
    // Bounds that do not describe the buffer count as empty, so no caller
    // is ever told of bytes that are not there.
    if (!IsOpen() || readFill > SerialReadBufferSize || readIndex >= readFill)
        return 0;
    return readFill - readIndex;
}

std::uint32_t CSimpleLink::BytesAvailable()
{
    if (!IsOpen())
        return 0;
    if (const std::uint32_t buffered = Buffered())
        return buffered;
    std::uint32_t queued = 0;
    SerialQueued(hPort, queued);
    return queued;
}

std::uint8_t CSimpleLink::ReadByte()
{
    std::uint8_t byte = 0;
    TakeByte(byte);
    return byte;
}

bool CSimpleLink::TakeByte(std::uint8_t& byte)
{
    byte = 0;
    if (!IsOpen())
        return false;
    if (Buffered() != 0) {
        byte = readBuffer[readIndex++];
        return true;
    }
    std::uint32_t queued = 0;
    if (!SerialQueued(hPort, queued) || queued == 0)
        return false;
    EmptyBuffer();
    const std::size_t got = SerialRead(hPort, readBuffer, std::min(queued, SerialReadBufferSize));
    // The driver may hand over fewer bytes than it reported, or none; only
    // bytes actually read are ever handed out.
    if (got == 0)
        return false;
    readFill = static_cast<std::uint32_t>(got);
    byte = readBuffer[readIndex++];
    return true;
}

void CSimpleLink::DiscardInput()
{
    EmptyBuffer();
    if (!IsOpen())
        return;
    SerialDiscardInput(hPort);
    // A driver that cannot flush is read empty instead, a buffer's worth at
    // a time, as far as it reported bytes when asked.
    std::uint32_t queued = 0;
    if (SerialQueued(hPort, queued) && queued != 0) {
        std::uint8_t sink[SerialReadBufferSize];
        while (queued != 0) {
            const std::size_t got = SerialRead(hPort, sink, std::min(queued, SerialReadBufferSize));
            if (got == 0)
                break;
            queued -= static_cast<std::uint32_t>(std::min<std::size_t>(got, queued));
        }
    }
}

// ---- CFilterWheel ----------------------------------------------------------

namespace {

bool IsFilterLetter(int c)
{
    return c == 'C' || c == 'G' || c == 'B' || c == 'R';
}

std::int32_t FilterCode(int letter)
{
    switch (letter) {
    case 'C': return 1;
    case 'G': return 2;
    case 'B': return 3;
    case 'R': return 4;
    default: return 0;
    }
}

}  // namespace

CFilterWheel::CFilterWheel()
    : connected(0), position(0), moving(0), stalled(0), pairFirst(0), pairSecond(0), statusTick(0)
{
}

CFilterWheel::~CFilterWheel()
{
    Close();
}

void CFilterWheel::ForgetState()
{
    connected = 0;
    position = 0;
    moving = 0;
    stalled = 0;
    pairFirst = 0;
    pairSecond = 0;
    statusTick = 0;
}

void CFilterWheel::Close()
{
    link.Close();
    ForgetState();
}

bool CFilterWheel::Connect(std::uint32_t port, std::uint32_t baud)
{
    Close();
    if (port < 65536 && baud <= 115200) {
        link.Open(static_cast<int>(port), baud);
        connected = link.IsOpen() ? 1 : 0;
    }
    return connected != 0;
}

bool CFilterWheel::SelectFilter(int code)
{
    if (!link.IsOpen()) {
        ForgetState();
        return false;
    }
    static const char kLetters[] = {'C', 'G', 'B', 'R'};
    const char go = 'O';
    // A port that does not drain must not hold the user interface: what it
    // cannot take is dropped, and the caller learns it from the result. No
    // letter follows an 'O' the port refused, so the wheel never sees a
    // letter without its 'O'.
    if (!link.Write(&go, 1)) {
        stalled = 1;
        return false;
    }
    if (code < 1 || code > 4) {
        stalled = 0;
        return false;
    }
    const bool sent = link.Write(&kLetters[code - 1], 1);
    stalled = sent ? 0 : 1;
    return sent;
}

bool CFilterWheel::SelectClear()
{
    return SelectFilter(1);
}

void CFilterWheel::PollStatus()
{
    if (!link.IsOpen() || link.BytesAvailable() < 2)
        return;
    int previous = -1;  // the first byte of a poll pairs with nothing
    bool readDriver = false;
    bool accepted = false;
    while (link.BytesAvailable() != 0) {
        // The driver is read once per poll: a sender faster than the polls
        // must not hold the user interface here. The buffer is always
        // emptied first, so a poll never leaves bytes behind in it.
        if (link.Buffered() == 0) {
            if (readDriver)
                break;
            readDriver = true;
        }
        std::uint8_t current = 0;
        // A driver that keeps reporting bytes it then does not hand over
        // must not hold the user interface in this loop either.
        if (!link.TakeByte(current))
            break;
        if (IsFilterLetter(previous) && (IsFilterLetter(current) || current == 'M')) {
            moving = current != previous ? 1 : 0;
            position = FilterCode(previous);
            // A pair that starts with green always counts as standing still.
            if (previous == 'G')
                moving = 0;
            pairFirst = static_cast<std::uint8_t>(previous);
            pairSecond = current;
            accepted = true;
        }
        previous = current;
    }
    if (accepted)
        statusTick = GetTickCount();
}

bool CFilterWheel::ReportsClearOrTurning() const
{
    if (pairFirst == 0)
        return false;
    return pairSecond != pairFirst || pairFirst == 'C';
}
