#include "platform/win/WinMessage.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/win/WindowTransport.h"

namespace {

// Another program's window as FindWindowA hands it out: one per title, kept
// for the life of the process, so a handle stays valid after the window has
// gone (a send to it then fails). Only its address counts: the map it sits
// in holds its title.
struct ForeignWindow {};

std::mutex& WindowsMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, std::unique_ptr<ForeignWindow>>& Windows()
{
    static std::map<std::string, std::unique_ptr<ForeignWindow>> windows;
    return windows;
}

HWND HandleFor(const std::string& title)
{
    std::lock_guard lock(WindowsMutex());
    auto& w = Windows()[title];
    if (!w)
        w = std::make_unique<ForeignWindow>();
    return reinterpret_cast<HWND>(w.get());
}

// The title behind a handle of FindWindowA; false for any other handle
// (the program's own windows among them).
bool TitleOf(HWND window, std::string* title)
{
    std::lock_guard lock(WindowsMutex());
    for (const auto& [name, w] : Windows()) {
        if (reinterpret_cast<HWND>(w.get()) == window) {
            *title = name;
            return true;
        }
    }
    return false;
}

thread_local DWORD t_lastError = ERROR_SUCCESS;
thread_local BOOL t_lastTaken = FALSE;

struct Send {
    bool ok = false;
    LRESULT result = 0;
    DWORD error = ERROR_SUCCESS;  // why not ok
    bool taken = false;           // the window has the whole message
};

Send SendCopyData(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const win::Deadline& deadline)
{
    std::string title;
    if (!TitleOf(window, &title))
        return {false, 0, ERROR_INVALID_WINDOW_HANDLE};
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (message != WM_COPYDATA || data == nullptr || (data->cbData > 0 && data->lpData == nullptr))
        return {false, 0, ERROR_INVALID_PARAMETER};
    bool busy = false;
    const int fd = win::ConnectToWindow(title, deadline, nullptr, &busy);
    if (fd < 0)
        return {false, 0, busy ? ERROR_SEM_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE};
    const win::ExchangeOutcome out =
        win::ExchangeMessage(fd, message, wParam, data->dwData, data->lpData, data->cbData, deadline);
    ::close(fd);
    Send sent;
    sent.ok = out.end == win::ExchangeEnd::Answered;
    sent.result = sent.ok ? out.result : 0;
    sent.taken = out.taken;
    switch (out.end) {
    case win::ExchangeEnd::Answered: break;
    case win::ExchangeEnd::NoAnswerInTime: sent.error = ERROR_TIMEOUT; break;
    case win::ExchangeEnd::Closed: sent.error = ERROR_BROKEN_PIPE; break;
    case win::ExchangeEnd::Unreadable: sent.error = ERROR_INVALID_DATA; break;
    case win::ExchangeEnd::Failed: sent.error = ERROR_GEN_FAILURE; break;
    }
    return sent;
}

// A failing send leaves its reason for GetLastError; a success leaves the
// last error as it was, as Windows does.
Send Noted(Send sent)
{
    if (!sent.ok) {
        t_lastError = sent.error;
        t_lastTaken = sent.taken ? TRUE : FALSE;
    }
    return sent;
}

}  // namespace

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    (void)className;
    if (windowName == nullptr)
        return nullptr;
    bool busy = false;
    const int fd = win::ConnectToWindow(windowName, std::chrono::steady_clock::now(), nullptr, &busy);
    if (fd < 0)
        return busy ? HandleFor(windowName) : nullptr;
    ::close(fd);
    return HandleFor(windowName);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Noted(SendCopyData(window, message, wParam, lParam, std::nullopt)).result;
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result)
{
    (void)flags;
    const Send sent = Noted(SendCopyData(
        window, message, wParam, lParam, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)));
    if (result)
        *result = sent.ok ? static_cast<DWORD_PTR>(sent.result) : 0;
    return sent.ok ? 1 : 0;
}

BOOL LastMessageTaken()
{
    return t_lastTaken;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

BOOL GetComputerNameA(LPSTR buffer, DWORD* size)
{
    if (size == nullptr)
        return FALSE;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    std::string name(host, ::strnlen(host, sizeof host));
    name = name.substr(0, name.find('.'));
    if (name.size() > MAX_COMPUTERNAME_LENGTH)
        name.resize(MAX_COMPUTERNAME_LENGTH);
    if (buffer == nullptr || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

namespace {

// A global memory block: large blocks are mapped straight from the system
// (zero-filled, in huge pages where it offers them, so that filling a
// frame-sized block does not fault page by page); small ones come from the
// heap.
struct GlobalBlock {
    void* data = nullptr;
    SIZE_T mapped = 0;  // bytes mapped, 0 for a heap block
};

constexpr SIZE_T kMapFrom = SIZE_T{1} << 20;

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    auto* block = new (std::nothrow) GlobalBlock;
    if (block == nullptr)
        return nullptr;
    if (bytes >= kMapFrom) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            ::madvise(p, bytes, MADV_HUGEPAGE);
            block->data = p;
            block->mapped = bytes;
        }
    } else {
        // A block of 0 bytes still has a handle.
        const SIZE_T n = bytes == 0 ? 1 : bytes;
        block->data = (flags & GMEM_ZEROINIT) ? std::calloc(n, 1) : std::malloc(n);
    }
    if (block->data == nullptr) {
        delete block;
        return nullptr;
    }
    return block;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    return memory ? static_cast<GlobalBlock*>(memory)->data : nullptr;
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    (void)memory;
    return FALSE;  // the lock count is 0 again
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    auto* block = static_cast<GlobalBlock*>(memory);
    if (block == nullptr)
        return nullptr;
    if (block->mapped)
        ::munmap(block->data, block->mapped);
    else
        std::free(block->data);
    delete block;
    return nullptr;
}
