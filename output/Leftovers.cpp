#include "output/Leftovers.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/DebugForm.h"
#include "output/AtomicFile.h"
#include "platform/avifile/Vfw.h"

void ClearLeftovers(const String& folder)
{
    for (const std::string& temporary : AtomicFile::TemporaryFilesIn(folder)) {
        // Null for a file that a running station is writing.
        const std::unique_ptr<AtomicFile> leftover = AtomicFile::TakeOver(temporary);
        if (!leftover)
            continue;
        const String name = leftover->Path();
        // The frames of a recording are a capture: kept whole as far as they
        // reached. Anything else under a temporary name is half a file.
        LONG frames = 0;
        const HRESULT recovered = AVIFileRecover(*leftover, &frames);
        if (recovered == AVIERR_OK) {
            Log("Recovered " + name + " (" + IntToStr(frames) + " frames) from an unfinished recording");
            continue;
        }
        if (recovered != AVIERR_BADFORMAT) {
            const int error = errno;
            Log("Could not recover " + name + " from " + temporary + " (" + std::strerror(error) +
                "); it is kept for another try");
            leftover->Release();
            continue;
        }
        leftover->Abandon();
        Log("Removed " + temporary + ", left unfinished by a station that ended while writing it");
    }
}

void ClearLeftoversBeside(const String& file)
{
    const std::size_t slash = file.rfind('/');
    ClearLeftovers(slash == String::npos ? String(".") : slash == 0 ? String("/") : file.substr(0, slash));
}
