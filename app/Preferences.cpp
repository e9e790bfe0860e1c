#include <cstdio>

#include "app/digitallumora.h"

void TCapture::LoadPreferences()
{
    const String path = StartDirectory + "/" + PrefsFileName;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // First start: the stored values a camera of The Imaging Source
        // starts with, the family tried first.
        SavedExposure = 100000;
        SavedGain = 200;
        SavedGamma = 1000;
        return;
    }
    std::fclose(file);
}
