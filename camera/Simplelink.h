#pragma once
// The colour module's serial link and its filter-wheel protocol.
//
// CSimpleLink is a COM port with writes that never wait and buffered byte
// reads; CFilterWheel speaks the wheel's protocol over one link: 'O' plus a
// position letter turns the wheel, and the wheel reports letter pairs (the
// filter in place, then the same letter when standing or another letter or
// 'M' when moving).
//
// Everything here runs on the user-interface thread.
#include <cstdint>

#include "platform/serial/Serial.h"

// The size of each link's read buffer: one driver read takes at most this.
constexpr std::uint32_t SerialReadBufferSize = 8192;

class CSimpleLink {
public:
    CSimpleLink();
    ~CSimpleLink();
    CSimpleLink(const CSimpleLink&) = delete;
    CSimpleLink& operator=(const CSimpleLink&) = delete;

    // Opens "COM port" at the given rate, 8N1, no flow control, DTR and RTS
    // off. False when this link is already open (it stays as it was), or
    // when the port does not exist or is busy.
    bool Open(int port, std::uint32_t baud);
    // Closes the port if open; always true.
    bool Close();
    bool IsOpen() const;
    // Hands the bytes to the driver without waiting for the line: true when
    // it took all of them; false when the link is closed or when the port's
    // output queue is full (a line that does not drain), and whatever did not
    // fit is dropped.
    bool Write(const void* bytes, std::uint32_t count);
    // Unread bytes in this link's buffer when there are any, else the bytes
    // queued in the driver (0 when that cannot be asked or when closed).
    std::uint32_t BytesAvailable();
    // Unread bytes in this link's buffer: as many as can be handed out
    // before the driver is read again.
    std::uint32_t Buffered() const;
    // Forgets everything received so far, read or still queued in the driver.
    void DiscardInput();
    // The next received byte, refilling this link's buffer from the driver
    // when it is empty; 0 when closed or when nothing could be read.
    std::uint8_t ReadByte();
    // As ReadByte, but tells a received 0 from nothing read: false when no
    // byte could be handed out.
    bool TakeByte(std::uint8_t& byte);

    // Bytes read from this link's port and not yet handed out: readIndex to
    // readFill - 1. Every link has its own, so the filter wheel's link and
    // the debug window's never hand out each other's bytes, and what one
    // has read waits for it whatever the other reads meanwhile. Emptied
    // when the link closes; an index or fill out of these bounds counts as
    // empty.
    std::uint8_t readBuffer[SerialReadBufferSize];
    std::uint16_t readIndex;
    std::uint32_t readFill;

private:
    void EmptyBuffer();
    SerialHandle hPort;
};

class CFilterWheel {
public:
    CFilterWheel();
    ~CFilterWheel();
    CFilterWheel(const CFilterWheel&) = delete;
    CFilterWheel& operator=(const CFilterWheel&) = delete;

    // Starts over from closed with no position reported, then opens the link
    // when port < 65536 and baud <= 115200. Returns connected.
    bool Connect(std::uint32_t port, std::uint32_t baud);
    // Turns the wheel: 1 clear, 2 green, 3 blue, 4 red. On a closed link it
    // writes nothing, forgets the wheel's state and returns false; any other
    // code returns false after the leading 'O' has gone out. Never waits for
    // the line: when the port does not take the command it returns false
    // and sets stalled; the wheel's reported state is kept.
    bool SelectFilter(int code);
    bool SelectClear();
    // Reads and judges the status bytes waiting; a single waiting byte is
    // left for the next poll. One poll reads the driver at most once (up to
    // a buffer's worth), so a sender faster than the polls cannot hold the
    // caller: what it sends meanwhile waits for the next poll.
    void PollStatus();
    // Whether the last accepted status pair answers a turn to clear: the
    // wheel standing at clear, or any filter reported moving ('M' second).
    bool ReportsClearOrTurning() const;
    // Closes the link and forgets the wheel's state.
    void Close();

    std::uint8_t connected;  // the link was opened by the last Connect
    std::int32_t position;   // 0 none reported yet, 1 C, 2 G, 3 B, 4 R
    std::uint8_t moving;     // the last accepted status pair reports movement
    // The port did not take the last command whole; cleared by the next
    // command that goes out and by Connect and Close.
    std::uint8_t stalled;
    // The letters of the last accepted status pair; 0 until one is accepted
    // after Connect.
    std::uint8_t pairFirst;
    std::uint8_t pairSecond;
    // GetTickCount() at the poll that accepted the last status pair; only
    // meaningful once pairFirst is set.
    std::uint32_t statusTick;
    CSimpleLink link;

private:
    // As closed, with no status reported.
    void ForgetState();
};
