#pragma once
// The save path's vocabulary beside the main window's members: file names
// and their rules, and the windows a save reaches once it has written.
#include <cstdint>
#include <string>

#include "output/TIFFWriter.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/xiapi/xiApi.h"

class TCapture;

// What a save calls after writing, so that the calls are one place to read
// and a test can watch them; the program's own windows answer through
// TSaveWindows.
class TSaveNeighbours {
public:
    virtual ~TSaveNeighbours() = default;
    // The preview window fills itself from a just-taken snapshot and shows it.
    virtual void ShowSavedImagePreview(const XI_IMG& record) = 0;
    // The quick-preferences window reloads the save settings (the new number).
    virtual void RefreshQuickPref() = 0;
};

// The program's windows. A window that does not (yet) offer its call is
// passed over.
class TSaveWindows final : public TSaveNeighbours {
public:
    explicit TSaveWindows(TCapture& owner) : owner_(owner) {}
    void ShowSavedImagePreview(const XI_IMG& record) override;
    void RefreshQuickPref() override;

private:
    TCapture& owner_;
};

namespace SaveNames {

// What the operator is told when the file a save or a recording would
// write already exists: neither replaces a file unasked.
inline constexpr const char* kFileExists = "File with the same name already exists!";

// folder + "/" + prefix + number as an unsigned decimal without leading
// zeros ("/data/img" "Halvorn_" 7 -> "/data/img/Halvorn_7"). A folder that
// already ends in "/" gets no second one.
std::string BaseName(const std::string& folder, const std::string& prefix, std::uint32_t number);

// The extension of the file name (the last path component): from its last
// '.' on, in lower case (".tif"); "" when the name has no dot.
std::string Extension(const std::string& path);

// Names that get a Windows bitmap: extension ".bmp" in any letter case.
// Every other name gets a TIFF file.
bool IsBitmapName(const std::string& path);

// The raw copy's name: "_raw" before the last dot of the file name
// ("/a.b/shot.tif" -> "/a.b/shot_raw.tif"), or appended when it has none.
std::string RawName(const std::string& path);

}  // namespace SaveNames

// The EXIF trial's encoder look-up: the index of the GDI+ image encoder
// whose MIME type equals `mimeType` exactly, with its class identifier
// copied to *clsid; -1 when there is none.
int GetEncoderClsid(const Gdiplus::WCHAR* mimeType, Gdiplus::CLSID* clsid);
