#pragma once
// What a station left in a folder when it ended in the middle of writing a
// file (a crash, a kill, the power): the temporary file of a save, which is
// removed, or of a recording, which is completed from the frames it holds
// and moved under the video's name. Only files of the station's own
// temporary-name pattern that no running station holds are touched; every
// one handled gets a line in the program log.
#include "platform/vcl/System.h"

void ClearLeftovers(const String& folder);
// The same for the folder that `file` is in.
void ClearLeftoversBeside(const String& file);
