// AVI recording from the camera of The Imaging Source: the main window's
// start, frame and stop, over the AVI writer. A recording owns its writer
// from start to stop; it is counted as running only once its file is open,
// it stores only frames of the size and depth its header declares, and it
// ends with a complete file (or, when even that fails, with none and a
// message), whichever way it ends.
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "app/DebugForm.h"
#include "app/digitallumora.h"
#include "output/AVIGenerator.h"
#include "output/AtomicFile.h"
#include "output/Leftovers.h"
#include "output/SavePath.h"
#include "platform/win/WinApi.h"

namespace {

constexpr const char* kInvalidFolder = "Invalid save location - check preferences!";
constexpr const char* kOutOfMemory = "AVI error: out of memory";
constexpr const char* kAlreadyRecording = "A recording is already running!";
constexpr const char* kNeeds8Bit = "Video can only be recorded in 8-bit - choose 8-bit in Preferences!";

// " (<the system's reason>)", or nothing when the failure had none.
String Reason(int error)
{
    return error != 0 ? String(" (") + std::strerror(error) + ")" : String();
}

// The camera image's width, height and bits per pixel; false when the
// library cannot say (and then nothing is written).
bool DescribeImage(HGRABBER grabber, LONG& width, LONG& height, int& bitsPerPixel)
{
    return IC_GetImageDescription(grabber, &width, &height, &bitsPerPixel, nullptr) == IC_SUCCESS;
}

// The temporary file that a writer which could not complete its video left
// its frames in (a folder that let it neither take its name nor go), for
// the next start to recover; empty when there is none.
String KeptTemporaryFile(const String& name)
{
    const std::vector<std::string> kept = AtomicFile::TemporaryFilesFor(name);
    return kept.empty() ? String() : kept.front();
}

// What the operator is told of frames that are kept although the video
// could not be saved.
String KeptNote(const String& kept, const String& name)
{
    return kept.empty() ? String()
                        : " Its frames are kept in " + kept + " and are recovered as " + name + " at the next start.";
}

// Closes the writer's file and ends the recording. True when the file is
// complete under its name; `error` is the system's reason for the last
// failure of the file (0 when none), and `kept` the temporary file that
// holds the frames of a video that is not complete (empty when none).
bool EndRecording(TCapture& c, String& name, LONG& frames, int& error, String& kept)
{
    CAVIGenerator* writer = c.AviWriter;
    name = writer->FileName;
    frames = writer->FrameIndex;
    writer->CloseAviFile();
    error = writer->SystemError;
    if (writer->FramesSkipped > 0)
        Log("AVI recording: frames skipped because their size or depth differed from the video's: " +
            IntToStr(writer->FramesSkipped));
    delete writer;
    c.AviWriter = nullptr;
    c.Recording = 0;
    if (c.ImageFileExists(name))
        return true;
    kept = KeptTemporaryFile(name);
    return false;
}

}  // namespace

bool TCapture::FolderExists(const String& path)
{
    const DWORD attributes = GetFileAttributesA((path + "/").c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool TCapture::OpenAviRecording()
{
    // A second start would drop the running recording's writer with its
    // file unfinished.
    if (Recording || AviWriter) {
        ShowMessage(kAlreadyRecording);
        return false;
    }
    LONG width = 0;
    LONG height = 0;
    int bitsPerPixel = 0;
    if (!DescribeImage(TISGrabber, width, height, bitsPerPixel))
        return false;
    if (width <= 0 || height <= 0 || AviRowBytes(std::uint32_t(width)) * std::uint32_t(height) > 0x7FFFFFFFu)
        return false;
    // The video holds 8-bit frames; a 16-bit camera image would go into it
    // as twice as many bytes of noise.
    if (bitsPerPixel != 8) {
        ShowMessage(kNeeds8Bit);
        return false;
    }
    if (!FolderExists(ImageFolder) && !CreateDirectoryA(ImageFolder.c_str(), nullptr)) {
        ShowMessage(kInvalidFolder + Reason(errno));
        return false;
    }
    // A recording cut short by a crash is in place before this one takes a name.
    ClearLeftovers(ImageFolder);
    const BITMAPINFO format = AviGreyFrameFormat(std::uint32_t(width), std::uint32_t(height));

    auto* writer = new (std::nothrow) CAVIGenerator;
    if (writer == nullptr) {
        ShowMessage(kOutOfMemory);
        return false;
    }
    AviWriter = writer;
    writer->FrameRate = 8;
    writer->SetFrameFormat(format);
    // Every start takes a new number, also one that does not record.
    FileNumber += 1;
    writer->FileName = SaveBaseName() + ".avi";

    // A recording never replaces a file; the next start takes the next number.
    const bool exists = ImageFileExists(writer->FileName);
    if (exists || writer->OpenAviFile() != AVIERR_OK) {
        const String problem =
            exists ? String(SaveNames::kFileExists) : writer->LastError + Reason(writer->SystemError);
        writer->CloseAviFile();
        delete writer;
        AviWriter = nullptr;
        ShowMessage(problem);
        return false;
    }
    Recording = 1;

    if (EnforceMaxRecordTime) {
        RecordStartTime = TimeOfDay() * 24 * 60 * 60;
        const long long end = (static_cast<long long>(MaxRecordSeconds) +
                               static_cast<long long>(std::trunc(RecordStartTime))) % 86400;
        RecordEndTime = static_cast<double>(end < 0 ? end + 86400 : end);
    }
    return true;
}

bool TCapture::AddAviFrame()
{
    if (!Recording || AviWriter == nullptr)
        return false;
    if (TimeLapseCounter < TimeLapseSkip) {
        ++TimeLapseCounter;
        return false;
    }
    TimeLapseCounter = 0;

    HRESULT written = AVIERR_OK;
    {
        // From the snap until the frame is in the file, the grab thread may
        // not snap on the grabber: its snap would rewrite the image.
        std::unique_lock image(GrabThreadData.TISImageMutex);
        // At most two seconds: a camera that has stopped delivering must not
        // hold the station on this tick.
        if (IC_SnapImage(TISGrabber, 2000) != IC_SUCCESS)
            return false;
        const unsigned char* pixels = IC_GetImagePtr(TISGrabber);
        if (pixels == nullptr)
            return false;
        LONG width = 0;
        LONG height = 0;
        int bitsPerPixel = 0;
        const BITMAPINFOHEADER& header = AviWriter->FrameFormat.bmiHeader;
        if (!DescribeImage(TISGrabber, width, height, bitsPerPixel) || width != header.biWidth || height != header.biHeight || bitsPerPixel != header.biBitCount) {
            // Another video format came in (a mode change): a frame that does
            // not match the stream would spoil every frame after it.
            ++AviWriter->FramesSkipped;
            return false;
        }
        written = AviWriter->AddFrame(pixels);
    }
    if (written == AVIERR_OK)
        return true;

    // The file cannot take this frame: it is completed with the frames it
    // holds, and the operator learns why the recording stopped.
    String name;
    LONG frames = 0;
    int error = 0;
    String kept;
    const bool complete = EndRecording(*this, name, frames, error, kept);
    String message;
    if (written == AVIERR_FILEFULL)
        message = "Recording stopped: the video reached the 2 GB limit of an AVI file.";
    else
        message = "Recording stopped: writing the video failed" + Reason(error) + ".";
    if (complete)
        message += " " + name + " holds " + IntToStr(frames) + " frames.";
    else if (!kept.empty())
        message += KeptNote(kept, name);
    else
        message += " Nothing was saved as " + name + ".";
    ShowMessage(message);
    return false;
}

void TCapture::StopAviRecording()
{
    if (!Recording || AviWriter == nullptr)
        return;
    String name;
    LONG frames = 0;
    int error = 0;
    String kept;
    if (!EndRecording(*this, name, frames, error, kept))
        ShowMessage("The video could not be saved as " + name + Reason(error) + "." + KeptNote(kept, name));
}
