#include "output/Leftovers.h"

#include <memory>
#include <utility>

#include "app/DebugForm.h"
#include "output/AtomicFile.h"

namespace {

std::function<void(const String&)>& ScanHook()
{
    static std::function<void(const String&)> hook;
    return hook;
}

AviLeftoverRead& Read()
{
    static AviLeftoverRead read;
    return read;
}

}  // namespace

void SetLeftoverScanHook(std::function<void(const String& folder)> scanned)
{
    ScanHook() = std::move(scanned);
}

void SetLeftoverRead(AviLeftoverRead read)
{
    Read() = std::move(read);
}

void ClearLeftovers(const String& folder)
{
    if (ScanHook())
        ScanHook()(folder);
    for (const std::string& temporary : AtomicFile::TemporaryFilesIn(folder)) {
        // Null for a file that a running station is writing, this one too.
        const std::unique_ptr<AtomicFile> leftover = AtomicFile::TakeOver(temporary);
        if (!leftover)
            continue;
        const String name = leftover->Path();
        // The frames of a recording are a capture: kept whole as far as they
        // reached. Anything else under a temporary name is half a file. What
        // was written and by whom is known only as far as the file shows it.
        const AviLeftover found = RecoverAviLeftover(*leftover, Read());
        switch (found.state) {
        case AviLeftover::State::Recovered:
            Log("Recovered " + name + " (" + IntToStr(int(found.frames)) + " frames) from an unfinished recording");
            break;
        case AviLeftover::State::NothingToKeep:
            leftover->Abandon();
            Log("Removed " + temporary +
                (found.video ? ", a recording without a whole frame" : ", a temporary file") +
                " that no running station held");
            break;
        case AviLeftover::State::NotOurs:
            leftover->Release();
            Log("Left " + temporary + " as it is: it is not a recording of this station (" + found.detail + ")");
            break;
        case AviLeftover::State::Unreadable:
            leftover->Release();
            Log("Could not read " + temporary + " (" + found.Reason() + "); it is left as it is");
            break;
        case AviLeftover::State::Frames:
        case AviLeftover::State::NotCompleted:
            leftover->Release();
            Log("Could not recover " + name + " from " + temporary + " (" + found.Reason() +
                "); it is kept for another try");
            break;
        }
    }
}
