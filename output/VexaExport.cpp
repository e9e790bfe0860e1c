// The hand-over to the Vexa archive program. The image goes out as one
// block: the header with the image description, the metadata and the
// pixels, copied once from the record, sent to Vexa's window and freed.
#include "output/VexaExport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "app/Decimal.h"
#include "app/digitallumora.h"
#include "output/TIFFWriter.h"
#include "platform/win/WinMessage.h"
#include "windows/SetupAltForm.h"

namespace VexaMessage {

namespace {
std::atomic<std::int64_t> g_replyTimeoutMs{kDefaultReplyTimeout.count()};
}  // namespace

void SetReplyTimeout(std::chrono::milliseconds timeout)
{
    g_replyTimeoutMs.store(timeout.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds ReplyTimeout()
{
    return std::chrono::milliseconds(g_replyTimeoutMs.load(std::memory_order_relaxed));
}

}  // namespace VexaMessage

namespace {

constexpr const char* kOutOfMemory = "Save Failed - out of memory";
constexpr const char* kOutOfBounds = "Save Failed - dimensions out of bounds";
constexpr const char* kNotRunning =
    "Error: Vexa software not running! Please configure Vexa or choose another save option.";
// What the operator learns of a hand-over that got no answer: what Vexa did,
// and whether it can have the image. Only a Vexa that took the whole
// message may have archived it, where a second save would archive it twice;
// one that did not take it all has nothing, and the save is to be repeated.
constexpr const char* kMayHaveIt = " The image may have been received - please check Vexa before saving again.";
constexpr const char* kHasNot = " The image was not received - please check Vexa and save again.";

std::string NoAnswerMessage(DWORD error, bool taken)
{
    const char* tail = taken ? kMayHaveIt : kHasNot;
    switch (error) {
    case ERROR_SEM_TIMEOUT:
        return "Error: Vexa software could not be reached in time! The image was not sent - please check Vexa and "
               "save again.";
    case ERROR_TIMEOUT:
        return std::string(taken ? "Error: Vexa software did not answer in time!"
                                 : "Error: Vexa software did not take the image in time!") +
               tail;
    case ERROR_BROKEN_PIPE:
        return std::string(taken ? "Error: Vexa software closed the connection without answering!"
                                 : "Error: Vexa software closed the connection!") +
               tail;
    case ERROR_INVALID_DATA:
        return std::string("Error: Vexa software answered with something unreadable!") + tail;
    default:
        return std::string("Error: the image could not be handed to Vexa software!") + tail;
    }
}

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// Numbers come formatted by std::to_string or Decimal::Fixed, which keep to
// the C locale whatever locale the program runs in.
void AppendElement(std::string& out, const char* name, const std::string& text)
{
    out += '<';
    out += name;
    out += '>';
    out += text;
    out += "</";
    out += name;
    out += '>';
}

// Text into a fixed field: cut to leave room for the NUL that ends it.
void PutText(std::uint8_t* field, std::size_t size, const std::string& text)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// Frees the block on every way out.
class GlobalBlock {
public:
    explicit GlobalBlock(SIZE_T bytes) : handle_(GlobalAlloc(GHND, bytes))
    {
        if (handle_)
            data_ = static_cast<std::uint8_t*>(GlobalLock(handle_));
    }
    ~GlobalBlock()
    {
        if (data_)
            GlobalUnlock(handle_);
        if (handle_)
            GlobalFree(handle_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    std::uint8_t* Data() const { return data_; }

private:
    HGLOBAL handle_ = nullptr;
    std::uint8_t* data_ = nullptr;
};

}  // namespace

int TCapture::ExportToVexa(const XI_IMG& image)
{
    using namespace VexaMessage;

    // The record's own format says what its pixels are: an integrated 8-bit
    // image of a 16-bit camera goes out as 8 bits, and 16-bit samples are
    // never labelled as 8.
    const std::uint32_t bytesPerPixel = TIFFWriter::LayoutOf(image.frm).BytesPerPixel;
    if (bytesPerPixel == 0)
        return -1;
    const std::uint64_t n = std::uint64_t{image.width} * image.height * bytesPerPixel;
    if (n > kMaxPixelBytes)
        return -1;
    if (n > image.bp_size || (n > 0 && image.bp == nullptr)) {
        ShowMessage(kOutOfBounds);
        return -1;
    }

    // The description and metadata, in the C locale.
    std::string description = kDeclaration;
    description += "<vexamsg><imagedata>";
    AppendElement(description, "width", std::to_string(static_cast<std::int32_t>(image.width)));
    AppendElement(description, "height", std::to_string(static_cast<std::int32_t>(image.height)));
    AppendElement(description, "bitsperpixel", std::to_string(8 * bytesPerPixel));
    AppendElement(description, "size", std::to_string(n));
    AppendElement(description, "view", "1");
    AppendElement(description, "order", "2");
    description += "</imagedata><metadata><use>yes</use><metasize>1024</metasize></metadata></vexamsg>";

    const bool panel = SetupAlt != nullptr;
    std::string metadata = kDeclaration;
    metadata += "<metadata>";
    AppendElement(metadata, "exposure",
                  Decimal::Fixed(panel ? static_cast<float>(SetupAlt->AbVExposureSlider->Value()) : 0.0f, 2));
    AppendElement(metadata, "gain",
                  Decimal::Fixed(panel ? static_cast<float>(SetupAlt->AbVGainSlider->Value()) : 0.0f, 2));
    AppendElement(metadata, "gamma",
                  Decimal::Fixed(panel ? static_cast<float>(SetupAlt->GammaVSlider->Value()) : 0.0f, 2));
    AppendElement(metadata, "serial", std::to_string(static_cast<std::int32_t>(DeviceSerialNumber)));
    metadata += "</metadata>";

    // One block, zero-filled, with the pixels copied in: the only copy of
    // the frame the hand-over makes. It is freed before any message shows.
    bool allocated = false;
    bool sent = false;
    bool reached = false;  // Vexa was found; why no answer came is in `error`
    DWORD error = ERROR_SUCCESS;
    bool taken = false;    // Vexa took the whole message
    {
        const GlobalBlock block(static_cast<SIZE_T>(kPixelsAt + n));
        std::uint8_t* b = block.Data();
        allocated = b != nullptr;
        if (allocated) {
            char computer[kComputerNameSize] = {};
            DWORD computerSize = sizeof computer;
            if (GetComputerNameA(computer, &computerSize))
                PutText(b + kComputerNameAt, kComputerNameSize,
                        std::string(computer, ::strnlen(computer, sizeof computer)));
            for (int i = 0; i < 4; ++i)
                b[kCodeAt + i] = static_cast<std::uint8_t>(kCode >> (8 * i));
            PutText(b + kSenderIdAt, kSenderIdSize, kVexaSenderId);
            PutText(b + kDescriptionAt, kDescriptionSize, description);
            PutText(b + kMetadataAt, kMetadataSize, metadata);
            if (n > 0)
                std::memcpy(b + kPixelsAt, image.bp, static_cast<std::size_t>(n));

            COPYDATASTRUCT data;
            data.dwData = kCode;
            data.cbData = static_cast<DWORD>(kPixelsAt + n);
            data.lpData = b;
            // Limited, so that a hung archive program never hangs the
            // station for longer than the time-out.
            const HWND vexa = FindWindowA(nullptr, kWindowTitle);
            DWORD_PTR result = 0;
            sent = vexa != nullptr &&
                   SendMessageTimeoutA(vexa, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                       SMTO_BLOCK | SMTO_ABORTIFHUNG, static_cast<UINT>(ReplyTimeout().count()),
                                       &result) != 0;
            if (!sent && vexa != nullptr) {
                error = GetLastError();
                taken = LastMessageTaken() != FALSE;
                reached = error != ERROR_INVALID_WINDOW_HANDLE;
            }
        }
    }
    if (!allocated) {
        ShowMessage(kOutOfMemory);
        return -1;
    }
    if (!sent) {
        ShowMessage(reached ? NoAnswerMessage(error, taken) : std::string(kNotRunning));
        return -1;
    }
    SetActiveWindow(Handle());
    return 0;
}
