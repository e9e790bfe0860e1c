// The hand-over to Vexa: the message block read back byte for byte by a
// parser of the test's own, the two XML texts, the records the save path
// sends and in which order, and what the operator sees when Vexa is not
// there, hangs or the record does not hold its pixels.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../mainwindow/MainWindowFixture.h"
#include "camera/PixelOps.h"
#include "output/VexaExport.h"
#include "platform/win/WindowTransport.h"
#include "support/ImageRecord.h"
#include "support/RuntimeDir.h"

using namespace std::chrono_literals;
using vcl::ModalKind;
using vcl::ModalSeam;

namespace {

// Each text is compared whole against the one message dialog a failed hand-over shows, so a change
// of a single character in the program's wording fails the matching case; this one is for a Vexa
// window that cannot be found at all.
constexpr const char* kNotRunning =
    "Error: Vexa software not running! Please configure Vexa or choose another save option.";
// For a receiver that took every byte but gave no reply within the reply time-out, so the image
// may be in Vexa.
constexpr const char* kNoAnswer =
    "Error: Vexa software did not answer in time! The image may have been received - please check Vexa before "
    "saving again.";
// For a receiver that never accepted the connection, so nothing of the image left the sender.
constexpr const char* kNotReached =
    "Error: Vexa software could not be reached in time! The image was not sent - please check Vexa and save again.";
// For a connection closed before the whole message was read, whether at once or after the header.
constexpr const char* kClosed =
    "Error: Vexa software closed the connection! The image was not received - please check Vexa and save again.";
// For a connection closed after every byte was read but before any reply, hence "may have been
// received".
constexpr const char* kClosedUnanswered =
    "Error: Vexa software closed the connection without answering! The image may have been received - please "
    "check Vexa before saving again.";
// The two unreadable-reply texts differ only in whether the junk came before or after the whole
// message was read.
constexpr const char* kUnreadable =
    "Error: Vexa software answered with something unreadable! The image was not received - please check Vexa and "
    "save again.";
constexpr const char* kUnreadableTaken =
    "Error: Vexa software answered with something unreadable! The image may have been received - please check "
    "Vexa before saving again.";
// Shown when the record's buffer does not hold width times height times its bytes per pixel.
constexpr const char* kOutOfBounds = "Save Failed - dimensions out of bounds";
// Opens both the description and the metadata text.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// The block as Vexa reads it: offsets of the layout, nothing of the
// sender's.
struct Block {
    std::string computer;       // up to its NUL within 16 bytes
    // True only when a NUL falls within the 16 bytes and every byte after it is zero.
    bool computerTerminated = false;
    // Little-endian from bytes 16 to 19; expected to equal the dwData of 501.
    std::uint32_t code = 0;
    bool reservedZero = true;   // 20..1299 and 1337..1339
    std::string sender;         // 36 characters at 1300
    // Byte 1336, right after the 36 characters.
    bool senderTerminated = false;
    std::string description;    // NUL-terminated at 1340
    bool descriptionTail = true;  // zeros after its NUL up to 1844
    std::string metadata;       // NUL-terminated at 1844
    bool metadataTail = true;   // zeros after its NUL up to 2868
    // Everything from byte 2868 to the end of the message, whatever its length.
    std::vector<std::uint8_t> pixels;
};

// Reads a NUL-ended text in a fixed field of `size` bytes at `at`; the caller must make sure the
// field lies inside `b`. For a 16-byte field holding "ab" then zeros, n is 2 and zeroTail is true;
// for 16 non-zero bytes n is 16, zeroTail is false and all 16 are returned.
std::string TextAt(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t size, bool* zeroTail)
{
    std::size_t n = 0;
    while (n < size && b[at + n] != 0)
        ++n;
    *zeroTail = n < size;
    for (std::size_t i = n; i < size; ++i)
        if (b[at + i] != 0)
            *zeroTail = false;
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

Block Parse(const std::vector<std::uint8_t>& b)
{
    Block k;
    // 2868 is the header alone, so an empty image still parses; anything shorter fails the test
    // and yields a default Block whose flags read true.
    if (b.size() < 2868) {
        ADD_FAILURE() << "block of " << b.size() << " bytes";
        return k;
    }
    k.computer = TextAt(b, 0, 16, &k.computerTerminated);
    k.code = std::uint32_t{b[16]} | std::uint32_t{b[17]} << 8 | std::uint32_t{b[18]} << 16 |
             std::uint32_t{b[19]} << 24;
    for (std::size_t i = 20; i < 1300; ++i)
        if (b[i] != 0)
            k.reservedZero = false;
    for (std::size_t i = 1337; i < 1340; ++i)
        if (b[i] != 0)
            k.reservedZero = false;
    // Taken as a fixed 36 bytes, NULs included, so a shorter id padded with zeros would not equal
    // kVexaSenderId.
    k.sender.assign(b.begin() + 1300, b.begin() + 1336);
    k.senderTerminated = b[1336] == 0;
    k.description = TextAt(b, 1340, 504, &k.descriptionTail);
    k.metadata = TextAt(b, 1844, 1024, &k.metadataTail);
    k.pixels.assign(b.begin() + 2868, b.end());
    return k;
}

// The description text expected for a w by h image; size is the pixel byte count, e.g. 5472 x 3648
// x 1 gives 19961856 and a whole message of 19961856 + 2868 = 19964724 bytes.
std::string Description(std::uint32_t w, std::uint32_t h, int bits, std::uint64_t size)
{
    return std::string(kDeclaration) + "<vexamsg><imagedata><width>" + std::to_string(w) + "</width><height>" +
           std::to_string(h) + "</height><bitsperpixel>" + std::to_string(bits) + "</bitsperpixel><size>" +
           std::to_string(size) +
           "</size><view>1</view><order>2</order></imagedata><metadata><use>yes</use><metasize>1024</metasize>"
           "</metadata></vexamsg>";
}

// The expected computer field: the host name up to its first dot, cut to 15 characters so that it
// and its NUL fit the 16-byte field.
std::string HostName()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string name(host);
    return name.substr(0, name.find('.')).substr(0, 15);
}

class VexaExportTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // A generous reply time-out for ordinary sends; the failure test lowers it and TearDown
        // puts the default back so later tests are unaffected.
        VexaMessage::SetReplyTimeout(5s);
        TCapture* c = Capture;
        c->ImageFolder = (dir_ / "images").string();
        c->FilePrefix = "Halvorn_";
        c->FileNumber = 7;
        c->AutoIncrement = 1;
        c->ExportOnSave = 1;
        c->CameraType = 1;
        c->CameraRunning = 1;
        // These three values are what the metadata text must show as 0.40, 20.00 and 1.00.
        SetupAlt->AbVExposureSlider->SetValue(0.4);
        SetupAlt->AbVGainSlider->SetValue(20.0);
        SetupAlt->GammaVSlider->SetValue(1.0);
    }
    void TearDown() override
    {
        // Stopped before the base fixture tears the windows down, so no receiver outlives the
        // test.
        vexa_.Stop();
        VexaMessage::SetReplyTimeout(VexaMessage::kDefaultReplyTimeout);
        Capture->CameraRunning = 0;
        MainWindowFixture::TearDown();
    }

    void StartVexa() { ASSERT_TRUE(vexa_.Start()) << vexa_.Error(); }

    // A record over FrameBuffer: byte i = i * 13 + 1.
    XI_IMG FrameRecord(XI_IMG_FORMAT frm, std::uint32_t w, std::uint32_t h, std::uint32_t bytesPerPixel)
    {
        TCapture* c = Capture;
        // Example: 6 x 4 at 2 bytes per pixel fills 48 bytes; byte 0 is 1 and byte 20 is 261 mod
        // 256 = 5, a pattern no zero-filled or shifted buffer matches by chance.
        const std::size_t n = std::size_t{w} * h * bytesPerPixel;
        for (std::size_t i = 0; i < n; ++i)
            c->FrameBuffer[i] = static_cast<std::uint8_t>(i * 13 + 1);
        return ImageRecord(c->FrameBuffer.data(), n, frm, w, h);
    }

    // Copies the bytes, so a later change to the buffer does not alter what the test compares
    // against.
    std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) const
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return {b, b + n};
    }

    // Members are built in declaration order, so the runtime folder exists before vexa_ is
    // constructed and is removed only after vexa_ is destroyed.
    ScopedRuntimeDir runtime_;
    win::WindowReceiver vexa_{"Vexa"};
};

// ---------------------------------------------------------------------------

TEST_F(VexaExportTest, TheBlockByteForByte)
{
    StartVexa();
    struct Case {
        const char* title;
        XI_IMG_FORMAT frm;
        std::uint32_t w, h, bytesPerPixel;
        std::uint32_t bitDepth;  // the camera's
        std::uint32_t serial;
        int bits;                // in the description
    };
    const Case cases[] = {
        {"8-bit full sensor", XI_MONO8, 5472, 3648, 1, 8, 0, 8},
        {"16-bit with a Ximea serial number", XI_MONO16, 6, 4, 2, 16, 43400123, 16},
        {"raw 16-bit", XI_RAW16, 4, 2, 2, 16, 7, 16},
        // The record's format decides, not the camera's bit depth: an 8-bit
        // integrated image of a 16-bit camera goes out as 8 bits, and a
        // 16-bit record is never labelled as 8.
        {"8-bit record, 16-bit camera", XI_MONO8, 6, 4, 1, 16, 0, 8},
        {"16-bit record, 8-bit camera", XI_MONO16, 6, 4, 2, 8, 0, 16},
        {"a serial number above 2^31 is written signed", XI_MONO8, 4, 1, 1, 8, 0x80000001u, 8},
    };
    std::string firstSender;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        // Changing the camera's bit depth alone must not change the bits in the description; the
        // record's format decides.
        Capture->BitDepth = k.bitDepth;
        Capture->DeviceSerialNumber = k.serial;
        const XI_IMG record = FrameRecord(k.frm, k.w, k.h, k.bytesPerPixel);
        const std::vector<std::uint8_t> pixels = Bytes(record.bp, record.bp_size);
        const std::size_t before = vexa_.MessageCount();
        ModalSeam::ClearRecords();

        EXPECT_EQ(Capture->ExportToVexa(record), 0);

        // A successful hand-over shows no dialog at all.
        EXPECT_TRUE(ModalSeam::Records().empty());
        ASSERT_EQ(vexa_.MessageCount(), before + 1);
        const win::ReceivedMessage m = vexa_.Messages().back();
        const std::uint64_t n = std::uint64_t{k.w} * k.h * k.bytesPerPixel;
        EXPECT_EQ(m.message, 0x004Au);  // WM_COPYDATA
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.dwData, 501u);
        EXPECT_EQ(m.byteCount, 2868 + n);
        const Block b = Parse(m.bytes);
        EXPECT_EQ(b.computer, HostName());
        EXPECT_TRUE(b.computerTerminated);
        EXPECT_EQ(b.code, 501u);
        EXPECT_TRUE(b.reservedZero);
        EXPECT_EQ(b.sender, std::string(kVexaSenderId));
        EXPECT_TRUE(b.senderTerminated);
        // The first case's id becomes the reference every later case is compared with.
        if (firstSender.empty())
            firstSender = b.sender;
        EXPECT_EQ(b.sender, firstSender);  // the same in every message
        EXPECT_EQ(b.description, Description(k.w, k.h, k.bits, n));
        EXPECT_TRUE(b.descriptionTail);
        EXPECT_EQ(b.metadata, std::string(kDeclaration) +
                                  "<metadata><exposure>0.40</exposure><gain>20.00</gain><gamma>1.00</gamma><serial>" +
                                  std::to_string(static_cast<std::int32_t>(k.serial)) + "</serial></metadata>");
        EXPECT_TRUE(b.metadataTail);
        EXPECT_TRUE(b.pixels == pixels);
    }
    // The full 8-bit frame: 19,964,724 bytes with a size element of 19961856.
    EXPECT_EQ(vexa_.Messages().front().byteCount, 19'964'724u);
    // Checks the size element of the first, full-sensor message.
    EXPECT_NE(Parse(vexa_.Messages().front().bytes).description.find("<size>19961856</size>"), std::string::npos);
}

// Each failure shows one text that says what happened; "may have been
// received" only where Vexa took the whole message.
TEST_F(VexaExportTest, FailuresShowWhatHappenedAndWhetherVexaCanHaveTheImage)
{
    using Mode = win::WindowReceiver::ReplyMode;
    using Accepting = win::WindowReceiver::Accepting;
    struct Case {
        const char* title;
        XI_IMG record;
        bool receiver;
        Mode mode;
        const char* shown;  // "" nothing
        std::size_t received;  // whole messages Vexa recorded
        // Sixteen bytes, used by one case, is below the header size, so that receiver drops the
        // message unanswered.
        std::uint32_t maxBytes = 256u << 20;  // a larger message is dropped unanswered
        Accepting accepting = Accepting::Serve;
    };
    XI_IMG fine = FrameRecord(XI_MONO8, 8, 4, 1);
    XI_IMG shortBuffer = fine;
    // One byte short of 8 x 4 x 1 = 32.
    shortBuffer.bp_size = 31;
    XI_IMG sixteenCountedAsBytes = fine;
    // Marks the 32-byte record as 16-bit, so it would need 64 bytes.
    sixteenCountedAsBytes.frm = XI_MONO16;
    XI_IMG tooLarge = fine;  // 5472 x 3648 x 4 bytes: beyond any frame buffer
    tooLarge.frm = XI_RGB32;
    tooLarge.width = 5472;
    tooLarge.height = 3648;
    // The size claims far more than fits; the expected outcome is -1 with no dialog, as for the
    // planar format.
    tooLarge.bp_size = 0xFFFFFFFFu;
    XI_IMG planar = fine;
    planar.frm = XI_RGB_PLANAR;
    const Case cases[] = {
        {"no Vexa", fine, false, Mode::Now, kNotRunning, 0},
        // Vexa took the message: it may have archived it, so not "not running".
        {"Vexa hangs", fine, true, Mode::Never, kNoAnswer, 1},
        {"Vexa drops the message after its header", fine, true, Mode::Now, kClosed, 0, 16},
        {"Vexa closes at once, reading nothing", fine, true, Mode::Now, kClosed, 0, 256u << 20,
         Accepting::CloseAtOnce},
        {"Vexa answers nonsense at once", fine, true, Mode::Now, kUnreadable, 0, 256u << 20, Accepting::JunkAtOnce},
        {"Vexa takes no connection", fine, true, Mode::Now, kNotReached, 0, 256u << 20, Accepting::Never},
        {"Vexa reads it all and answers nonsense", fine, true, Mode::Junk, kUnreadableTaken, 1},
        {"Vexa reads it all and closes unanswered", fine, true, Mode::Close, kClosedUnanswered, 1},
        {"buffer one byte short", shortBuffer, true, Mode::Now, kOutOfBounds, 0},
        {"16-bit record over 8-bit bytes", sixteenCountedAsBytes, true, Mode::Now, kOutOfBounds, 0},
        {"beyond a frame buffer", tooLarge, true, Mode::Now, "", 0},
        {"planar format", planar, true, Mode::Now, "", 0},
    };
    // Short enough that the hanging case gives up quickly, yet the late-but-answered path is not
    // exercised here.
    VexaMessage::SetReplyTimeout(300ms);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        // Frees the title, since a second receiver for a title that is already served refuses to
        // start.
        vexa_.Stop();
        // Built for every case but started only where a receiver is wanted; an unstarted one
        // leaves "Vexa" unfound.
        win::WindowReceiver receiver("Vexa");
        receiver.SetReply(1, k.mode);
        receiver.SetMaxBytes(k.maxBytes);
        receiver.SetAccepting(k.accepting);
        if (k.receiver) {
            ASSERT_TRUE(receiver.Start()) << receiver.Error();
        }
        ModalSeam::ClearRecords();
        // Only a case that expects a dialog queues an OK, so an unexpected dialog would find no
        // answer waiting.
        if (*k.shown)
            ModalSeam::Push(vcl::ModalAnswer::Button(IDOK));

        EXPECT_EQ(Capture->ExportToVexa(k.record), -1);

        EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
        // Drops any answer left over so it cannot be taken by the next case's dialog.
        ModalSeam::ClearAnswers();
        if (*k.shown) {
            ASSERT_EQ(ModalSeam::Records().size(), 1u);
            EXPECT_EQ(ModalSeam::Count(ModalKind::Message, k.shown), 1u) << ModalSeam::Records()[0].request.text;
        } else {
            EXPECT_TRUE(ModalSeam::Records().empty());
        }
        EXPECT_EQ(receiver.MessageCount(), k.received);
    }

    // The station goes on: the next hand-over to a Vexa that answers works.
    StartVexa();
    // vexa_ was stopped in every iteration; after StartVexa it alone receives, and it receives
    // exactly this one message.
    EXPECT_EQ(Capture->ExportToVexa(fine), 0);
    EXPECT_EQ(vexa_.MessageCount(), 1u);
}

TEST_F(VexaExportTest, TheSavePathSendsTheRawCopyFirst)
{
    StartVexa();
    SetupAlt->GammaVSlider->SetValue(0.5);
    // Read back from the slider as a float, so the expected gamma step uses the value the program
    // uses.
    const float gamma = static_cast<float>(SetupAlt->GammaVSlider->Value());
    TCapture* c = Capture;
    constexpr std::uint32_t w = 8, h = 2;

    struct Case {
        const char* title;
        std::uint32_t bitDepth, imageFormat;
        bool rawCopy;
        std::vector<std::string> sent;  // "frame", "display", "raw16" (shifted), "processed16" (gamma, shift)
    };
    const Case cases[] = {
        {"8 bits", 8, 0, false, {"display"}},
        {"8 bits with the raw copy", 8, 0, true, {"frame", "display"}},
        {"16 bits processed", 16, 1, false, {"processed16"}},
        {"16 bits raw format", 16, 3, false, {"raw16"}},
        {"16 bits with the raw copy", 16, 1, true, {"raw16", "processed16"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        c->BitDepth = k.bitDepth;
        c->ImageFormat = k.imageFormat;
        c->SaveRawCopy = k.rawCopy;
        c->FileNumber = 7;
        const std::uint32_t bpp = k.bitDepth / 8;
        const std::size_t n = std::size_t{w} * h * bpp;
        for (std::size_t i = 0; i < n; ++i)
            c->FrameBuffer[i] = static_cast<std::uint8_t>(bpp == 2 && i % 2 ? (i * 7) & 0x3F : i * 29 + 3);
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
            c->DisplayBuffer[i] = static_cast<std::uint8_t>(200 - i);
        const XI_IMG_FORMAT frm = bpp == 2 ? (k.imageFormat == 3 ? XI_RAW16 : XI_MONO16) : XI_MONO8;
        c->FrameImage = ImageRecord(c->FrameBuffer.data(), n, frm, w, h);
        // The display record copies the frame record's fields, then points at the 8-bit display
        // buffer of w x h bytes.
        c->DisplayImage = c->FrameImage;
        c->DisplayImage.bp = c->DisplayBuffer.data();
        c->DisplayImage.bp_size = w * h;
        c->DisplayImage.frm = XI_MONO8;
        const std::vector<std::uint8_t> frame = Bytes(c->FrameBuffer.data(), n);

        // Builds each expected payload from a copy of the frame: "frame" untouched, "raw16"
        // shifted, "processed16" gamma-corrected and then shifted, "display" from its own buffer.
        auto expected = [&](const std::string& what) {
            if (what == "display")
                return Bytes(c->DisplayBuffer.data(), std::size_t{w} * h);
            std::vector<std::uint8_t> v = frame;
            if (what == "processed16")
                PixelOps::ApplyGamma16(gamma, v.data(), v.size(), v.size());
            if (what != "frame")
                PixelOps::ShiftSamples16(v.data(), v.size(), 2, v.size());
            return v;
        };
        const std::size_t before = vexa_.MessageCount();
        c->SaveImage();
        const std::vector<win::ReceivedMessage> all = vexa_.Messages();
        ASSERT_EQ(all.size(), before + k.sent.size());
        for (std::size_t i = 0; i < k.sent.size(); ++i) {
            SCOPED_TRACE(k.sent[i]);
            const Block b = Parse(all[before + i].bytes);
            const std::vector<std::uint8_t> want = expected(k.sent[i]);
            EXPECT_TRUE(b.pixels == want);
            // The 8-bit names occur only in the 8-bit cases, so every other payload is described
            // as 16 bits.
            const int bits = k.sent[i] == "frame" || k.sent[i] == "display" ? 8 : 16;
            EXPECT_EQ(b.description, Description(w, h, bits, want.size()));
        }
        // The caller's frame is as it was; the save counted.
        EXPECT_TRUE(Bytes(c->FrameBuffer.data(), n) == frame);
        // One increment per save even when two messages went out.
        EXPECT_EQ(c->FileNumber, 8u);
        EXPECT_TRUE(ModalSeam::Records().empty());
    }
}

TEST_F(VexaExportTest, WithoutVexaTheSaveSaysSoOnceAndTheStationGoesOn)
{
    TCapture* c = Capture;
    c->BitDepth = 8;
    c->SaveRawCopy = 1;
    // With the dialog flag set, the only modal expected is the single not-running message.
    c->ShowSaveDialog = 1;  // the hand-over never opens the dialog
    c->FrameImage = FrameRecord(XI_MONO8, 4, 2, 1);
    c->DisplayImage = c->FrameImage;
    c->DisplayImage.bp = c->DisplayBuffer.data();
    ModalSeam::Push(vcl::ModalAnswer::Button(IDOK));
    c->SaveImage();
    EXPECT_EQ(ModalSeam::PendingAnswers(), 0u);
    EXPECT_EQ(ModalSeam::Records().size(), 1u);
    EXPECT_EQ(ModalSeam::Count(ModalKind::Message, kNotRunning), 1u);
    // After the failure, the caption reads "Save..." again.
    EXPECT_EQ(SetupAlt->Panel3->Caption(), "Save...");

    // Vexa started afterwards takes the next save.
    StartVexa();
    ModalSeam::ClearRecords();
    c->SaveImage();
    // Two messages, the raw copy and the display image, since SaveRawCopy is still set for 8 bits.
    EXPECT_EQ(vexa_.MessageCount(), 2u);
    EXPECT_TRUE(ModalSeam::Records().empty());
}

TEST_F(VexaExportTest, NumbersAreWrittenInTheCLocaleWhateverTheProgramsLocale)
{
    // Kept as a std::string because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = name;
            break;
        }
    if (comma == nullptr && std::system("command -v localedef >/dev/null 2>&1") == 0) {
        // None installed: build one for this test.
        const std::string folder = (dir_ / "locales").string();
        // Builds a de_DE locale into the test's own folder; LOCPATH points setlocale there only
        // for the one call.
        const std::string build = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        std::filesystem::create_directories(folder);
        if (std::system(build.c_str()) == 0) {
            ::setenv("LOCPATH", folder.c_str(), 1);
            if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr)
                comma = "de_DE.UTF-8";
            ::unsetenv("LOCPATH");
        }
    }
    if (comma == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.4);
    // Proves printf now writes a comma, so a dot in the metadata comes from the code under test
    // rather than the locale.
    EXPECT_STREQ(probe, "0,40");  // the locale is in force
    StartVexa();
    const int sent = Capture->ExportToVexa(FrameRecord(XI_MONO8, 4, 1, 1));
    // Restored before the ASSERT, because a failing ASSERT leaves the test early and would
    // otherwise leave the comma locale for later tests.
    std::setlocale(LC_NUMERIC, old.c_str());
    ASSERT_EQ(sent, 0);
    EXPECT_NE(Parse(vexa_.Messages().back().bytes).metadata.find("<exposure>0.40</exposure>"), std::string::npos);
}

TEST_F(VexaExportTest, TheMainWindowIsActiveAgainAfterTheHandOver)
{
    StartVexa();
    // With no OnShow handler, Show does not start the camera.
    Capture->OnShow = nullptr;  // no camera start
    Capture->Show();
    PrefForm->Show();
    // The preferences form must be active beforehand, so the check after the hand-over shows the
    // focus really moved back.
    ASSERT_EQ(Screen->ActiveForm(), PrefForm);
    EXPECT_EQ(Capture->ExportToVexa(FrameRecord(XI_MONO8, 4, 1, 1)), 0);
    EXPECT_EQ(Screen->ActiveForm(), Capture);
    PrefForm->Hide();
}

}  // namespace
