#pragma once
// What a station left in a folder when it ended in the middle of writing a
// file (a crash, a kill, the power): the temporary file of a save, which is
// removed, or of a recording, which is completed from the frames it holds
// and moved under the video's name. Only files of the station's own
// temporary-name pattern that no station holds, and that this process is
// not writing, are touched; a file that cannot be read, or that begins as a
// video this station does not write, is left as it is. Every one handled
// gets a line in the program log.
//
// A folder is tidied when it becomes the image folder (at start and when
// the image folder changes) and when a recording starts in it; never by a
// save, whose cost would then grow with the folder.
#include <functional>

#include "output/AviRecovery.h"
#include "platform/vcl/System.h"

void ClearLeftovers(const String& folder);

// For tests: `scanned` is called with each folder as it is listed, and the
// leftovers are read through `read` (pread when empty). Set while no
// folder is being tidied; empty functions end it.
void SetLeftoverScanHook(std::function<void(const String& folder)> scanned);
void SetLeftoverRead(AviLeftoverRead read);
