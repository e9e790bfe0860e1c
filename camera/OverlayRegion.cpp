// The region of interest drawn with the mouse over the camera panel of The
// Imaging Source: a rubber band on the camera library's overlay, kept in
// the record window's fields in panel and in image pixels.
#include <cmath>

#include "app/digitallumora.h"
#include "windows/RecordFrm.h"

namespace {

constexpr const char* kNoDimensions = "Failed to get image dimensions";

std::int32_t ToImage(std::int32_t panelPixels, float scale)
{
    return static_cast<std::int32_t>(std::trunc(static_cast<float>(panelPixels) * scale));
}

}  // namespace

void TCapture::EnableTISOverlay(std::int32_t on)
{
    IC_EnableOverlay(TISGrabber, on < 1 ? 0 : 1);
}

void TCapture::OverlayMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    TRecordForm* r = RecordForm;
    if (r == nullptr || !r->RoiSelectMode || Button != mbLeft)
        return;
    // A panel without height gives no scale between panel and image.
    const int panelHeight = DMXPanel->Height();
    if (panelHeight <= 0)
        return;
    LONG width = 0;
    LONG height = 0;
    if (IC_GetImageDescription(TISGrabber, &width, &height, nullptr, nullptr) != IC_SUCCESS) {
        ShowMessage(kNoDimensions);
        width = height = 0;
    }
    r->RoiScale = static_cast<float>(height) / static_cast<float>(panelHeight);
    r->RoiStartX = X;
    r->RoiStartY = Y;
    r->RoiImageX = ToImage(X, r->RoiScale);
    r->RoiImageY = ToImage(Y, r->RoiScale);
    r->RoiImageWidth = width;
    r->RoiImageHeight = height;
    // Nothing is selected until the pointer has moved right and down.
    r->RoiWidth = 0;
    r->RoiHeight = 0;
    r->RoiSelecting = 1;
    IC_EnableOverlay(TISGrabber, 1);
}

void TCapture::OverlayMouseMove(TObject*, TShiftState, int X, int Y)
{
    TRecordForm* r = RecordForm;
    if (r == nullptr || !r->RoiSelecting)
        return;
    if (X - r->RoiStartX <= 0 || Y - r->RoiStartY <= 0)
        return;
    // The last pixel of the panel is the farthest the region reaches.
    const int panelWidth = DMXPanel->Width();
    const int panelHeight = DMXPanel->Height();
    r->RoiEndX = X >= panelWidth ? panelWidth - 1 : X;
    r->RoiEndY = Y >= panelHeight ? panelHeight - 1 : Y;
    r->RoiWidth = r->RoiEndX - r->RoiStartX;
    r->RoiHeight = r->RoiEndY - r->RoiStartY;
    r->RoiImageEndX = ToImage(r->RoiEndX, r->RoiScale);
    r->RoiImageEndY = ToImage(r->RoiEndY, r->RoiScale);
    r->WidthText->SetCaption(IntToStr(r->RoiWidth));
    r->HeightText->SetCaption(IntToStr(r->RoiHeight));

    if (HDC dc = IC_BeginPaint(TISGrabber)) {
        SetBkColor(dc, 1);
        Rectangle(dc, 0, 0, r->RoiImageWidth, r->RoiImageHeight);
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        HGDIOBJ previous = SelectObject(dc, black);
        RECT edge;
        edge.left = r->RoiImageX;
        edge.top = r->RoiImageY;
        edge.right = r->RoiImageEndX;
        edge.bottom = r->RoiImageEndY;
        DrawEdge(dc, &edge, EDGE_BUMP, BF_RECT);
        SelectObject(dc, previous);
        DeleteObject(black);
    }
    IC_EndPaint(TISGrabber);
    DMXPanel->Repaint();
}

void TCapture::OverlayMouseUp(TObject*, TMouseButton, TShiftState, int, int)
{
    TRecordForm* r = RecordForm;
    if (r == nullptr || !r->RoiSelecting)
        return;
    r->RoiSelectMode = 0;
    r->RoiSelecting = 0;
    if (IC_GetImageDescription(TISGrabber, nullptr, nullptr, nullptr, nullptr) != IC_SUCCESS)
        ShowMessage(kNoDimensions);
    // A click without a drag selects nothing.
    r->RoiReady = r->RoiWidth > 0 && r->RoiHeight > 0 ? 1 : 0;
}
