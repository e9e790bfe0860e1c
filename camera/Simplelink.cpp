#include "camera/Simplelink.h"

#include <algorithm>

std::uint8_t SerialReadBuffer[SerialReadBufferSize];
std::uint16_t SerialReadIndex = 0;
std::uint32_t SerialReadFill = 0;

// ---- CSimpleLink -----------------------------------------------------------

CSimpleLink::CSimpleLink() : hPort(kInvalidSerialHandle) {}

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
    return true;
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

std::uint32_t CSimpleLink::BytesAvailable()
{
    if (!IsOpen())
        return 0;
    if (SerialReadIndex < SerialReadFill)
        return SerialReadFill - SerialReadIndex;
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
    if (!IsOpen() || BytesAvailable() == 0)
        return false;
    if (SerialReadIndex < SerialReadFill) {
        byte = SerialReadBuffer[SerialReadIndex++];
        return true;
    }
    std::uint32_t queued = 0;
    if (!SerialQueued(hPort, queued) || queued == 0)
        return false;
    const std::size_t got = SerialRead(hPort, SerialReadBuffer, std::min(queued, SerialReadBufferSize));
    // The driver may hand over fewer bytes than it reported, or none; only
    // bytes actually read are ever handed out.
    SerialReadFill = static_cast<std::uint32_t>(got);
    SerialReadIndex = 0;
    if (got == 0)
        return false;
    byte = SerialReadBuffer[SerialReadIndex++];
    return true;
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

CFilterWheel::CFilterWheel() : connected(0), position(0), moving(0), stalled(0) {}

CFilterWheel::~CFilterWheel()
{
    Close();
}

void CFilterWheel::Close()
{
    link.Close();
    connected = 0;
    position = 0;
    moving = 0;
    stalled = 0;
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
        connected = 0;
        position = 0;
        moving = 0;
        stalled = 0;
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
    while (link.BytesAvailable() != 0) {
        std::uint8_t current = 0;
        // A driver that keeps reporting bytes it then does not hand over
        // must not hold the user interface in this loop.
        if (!link.TakeByte(current))
            break;
        if (IsFilterLetter(previous) && (IsFilterLetter(current) || current == 'M')) {
            moving = current != previous ? 1 : 0;
            position = FilterCode(previous);
            // A pair that starts with green always counts as standing still.
            if (previous == 'G')
                moving = 0;
        }
        previous = current;
    }
}
