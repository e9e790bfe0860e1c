#pragma once
// Serial ports on POSIX for the colour module's link.
//
// Port "COM n" is the device $HALVORN_SERIAL_DIR/COMn when that variable is
// set (and not empty), else /dev/ttyS<n-1>; only the number enters the path.
// A USB adapter is reached through a link such as COM4 -> /dev/ttyUSB0 in
// that directory.
//
// Every call here is thin: it does what the POSIX call does and reports the
// outcome; what to make of a failure is the caller's business.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using SerialHandle = int;
constexpr SerialHandle kInvalidSerialHandle = -1;

// The device path of port n, or an empty string when no path can name it
// (a negative number, or 0 under /dev where ports count from ttyS0 = COM1).
std::string SerialPortPath(int port);

// Opens port n for reading and writing, exclusively: without becoming the
// controlling terminal, without blocking on the modem lines, and with an
// exclusive lock (flock, which also binds root) plus TIOCEXCL. Only a
// terminal device is accepted. Returns kInvalidSerialHandle when the port
// does not exist, is not a terminal or is busy.
SerialHandle SerialOpen(int port);

// Raw 8N1 at the given rate, receiver on, modem lines ignored, no hardware
// or software flow control, all special characters zero, DTR and RTS
// dropped. Rates are the standard ones up to 115200; another rate leaves the
// line speed as it was and makes the result false. False when any step fails.
bool SerialConfigure(SerialHandle handle, std::uint32_t baud);

// The number of received bytes queued in the driver (FIONREAD).
// False when the query fails; count is then 0.
bool SerialQueued(SerialHandle handle, std::uint32_t& count);

// One read of up to size bytes; never blocks. Returns the bytes read, 0 when
// nothing could be read (none waiting, or an error).
std::size_t SerialRead(SerialHandle handle, void* data, std::size_t size);

// One write of up to size bytes; never blocks. Returns the bytes the driver
// took: fewer than size, or 0, when its output queue is full (a line that
// does not drain) or on an error.
std::size_t SerialWrite(SerialHandle handle, const void* data, std::size_t size);

// Drops every received byte still queued in the driver (tcflush). False
// when the driver refuses.
bool SerialDiscardInput(SerialHandle handle);

// Releases the exclusive hold and closes the handle.
void SerialClose(SerialHandle handle);

// Whether port n is present: under $HALVORN_SERIAL_DIR any COMn that is a
// character device (links followed); under /dev a ttyS node whose driver
// reports a UART (TIOCGSERIAL type not unknown). /dev has nodes for absent
// ports, and a search writes to every port listed, so only real UARTs count.
// A node held exclusively by someone else is a port in use, so present.
bool SerialPortExists(int port);

// The numbers n of COM0..COM254 that are present, ascending.
std::vector<int> ListSerialPorts();
