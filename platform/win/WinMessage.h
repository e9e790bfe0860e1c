#pragma once
// Messages to another program's window, the computer's name and movable
// global memory: the calls of a hand-over to an outside program. Another
// program's window is reached through the local transport of
// WindowTransport.h; only WM_COPYDATA travels.
#include <cstddef>
#include <cstdint>

#include "platform/win/WinTypes.h"

using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HGLOBAL = void*;

constexpr UINT WM_COPYDATA = 0x004A;

// The parameters of WM_COPYDATA: `cbData` bytes at `lpData` travel to the
// receiving window; `dwData` is a value of the sender's choosing.
struct COPYDATASTRUCT {
    ULONG_PTR dwData = 0;
    DWORD cbData = 0;
    LPVOID lpData = nullptr;
};

// The window of another program (of this user) titled exactly windowName;
// null when there is none, or when its endpoint is anyone else's. A window
// that is there but too busy to take a connection is found, as a hung
// window is. The class name is not looked at.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);

// Sends a message to a window that FindWindowA gave and returns the
// receiver's result once it has handled the message. Nothing of ours runs
// meanwhile. 0 also for any transport failure and for a message other than
// WM_COPYDATA (lParam = address of a COPYDATASTRUCT).
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// SendMessageA with a limit: non-zero with the receiver's result in *result
// when it answered within timeoutMs milliseconds; 0 when it did not (or the
// message could not be sent), so a receiver that hangs never hangs the
// sender. The flags change nothing here: nothing of ours runs meanwhile.
// On 0, GetLastError says what happened:
//   ERROR_INVALID_WINDOW_HANDLE  the window was not reached (gone, or not one
//                                of FindWindowA's): nothing of it arrived
//   ERROR_SEM_TIMEOUT            the window took no connection within the
//                                limit: nothing of the message was sent
//   ERROR_TIMEOUT                no answer came within the limit
//   ERROR_BROKEN_PIPE            the window closed the connection unanswered
//   ERROR_INVALID_DATA           the window sent back something that is not
//                                an answer
//   ERROR_GEN_FAILURE            the transport failed otherwise
//   ERROR_INVALID_PARAMETER      a message other than WM_COPYDATA, or
//                                parameters without their bytes
// and LastMessageTaken whether the window had taken the whole message.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result);

// The calling thread's last error, as the last failing call above left it.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_TIMEOUT = 1460;
DWORD GetLastError();
void SetLastError(DWORD error);

// Whether the window took the whole of the last message that failed on this
// thread (SendMessageA or SendMessageTimeoutA gave 0): every byte reached it
// and it read them all, so it may have acted on the message although no
// answer came. A Windows message arrives whole or not at all; the local
// transport carries it in pieces, and a window that fails part way through
// has not got it.
BOOL LastMessageTaken();

// The computer's name: the host name up to its first '.', at most 15
// characters, NUL-terminated. *size in: the buffer's size; out: the length
// without the NUL. A buffer too small fails (FALSE) and sets *size to the
// size needed.
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);
constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// Global memory: one block per handle, never moved, zero-filled with
// GMEM_ZEROINIT. Null when it cannot be had.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
// Null on success.
HGLOBAL GlobalFree(HGLOBAL memory);
