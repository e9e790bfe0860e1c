#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <cstring>
#include <vector>

#include "VclFixture.h"

using namespace vcl::testing;

namespace {

HPALETTE MakePalette(int r, int g, int b)  // entry i = (i*r, i*g, i*b) / 255
{
    LOGPALETTE lp;
    lp.palVersion = 0x300;
    lp.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        lp.palPalEntry[i].peRed = BYTE(i * r / 255);
        lp.palPalEntry[i].peGreen = BYTE(i * g / 255);
        lp.palPalEntry[i].peBlue = BYTE(i * b / 255);
        lp.palPalEntry[i].peFlags = PC_RESERVED | PC_NOCOLLAPSE;
    }
    return CreatePalette(&lp);
}

// The drawing header the live view uses: 8 bits, palette indices i = i.
struct Header {
    BITMAPINFO info;
    Header(int w, int h)
    {
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biBitCount = 8;
        info.bmiHeader.biClrUsed = 256;
        info.bmiHeader.biClrImportant = 256;
        auto* idx = reinterpret_cast<WORD*>(info.bmiColors);
        for (int i = 0; i < 256; ++i) idx[i] = WORD(i);
    }
};

int Put(HWND wnd, HPALETTE pal, TBitmap* bmp, const std::vector<BYTE>& rows, int w, int h)
{
    HDC dc = GetDC(wnd);
    SetStretchBltMode(dc, COLORONCOLOR);
    SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
    Header hdr(w, h);
    const int n = SetDIBits(dc, bmp->Handle(), 0, UINT(h < 0 ? -h : h), rows.data(), &hdr.info, DIB_PAL_COLORS);
    ReleaseDC(wnd, dc);
    return n;
}

}  // namespace

TEST(Dib, RowsRoundedTopDownOrBottomUpAndClippedToTheBitmap)
{
    TBitmap bmp;
    bmp.SetWidth(4);
    bmp.SetHeight(2);
    // Source 6 x 3 (rows of 8 bytes): wider and taller than the bitmap.
    std::vector<BYTE> src = {1, 2, 3, 4, 5, 6, 0, 0,  //
                             11, 12, 13, 14, 15, 16, 0, 0,  //
                             21, 22, 23, 24, 25, 26, 0, 0};
    HPALETTE grey = MakePalette(255, 255, 255);
    EXPECT_EQ(Put(nullptr, grey, &bmp, src, 6, -3), 3);  // top row first
    auto row = [&](int y) {
        auto* p = static_cast<BYTE*>(bmp.ScanLine(y));
        return std::vector<BYTE>(p, p + 4);
    };
    EXPECT_EQ(row(0), (std::vector<BYTE>{1, 2, 3, 4}));
    EXPECT_EQ(row(1), (std::vector<BYTE>{11, 12, 13, 14}));
    Put(nullptr, grey, &bmp, src, 6, 3);  // bottom row first: the last source row is the top
    EXPECT_EQ(row(0), (std::vector<BYTE>{21, 22, 23, 24}));
    EXPECT_EQ(row(1), (std::vector<BYTE>{11, 12, 13, 14}));
    DeleteObject(grey);
}

TEST(Dib, RowsOfTheBitmapsOwnWidthLandFromTheirStartRowAndStopAtItsFoot)
{
    // Top-down rows exactly as wide as the bitmap's (no padding): copied as
    // one block, from any start row, never past the bitmap's last row.
    TBitmap bmp;
    bmp.SetWidth(8);
    bmp.SetHeight(4);
    std::vector<BYTE> src(8 * 6);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = BYTE(i + 1);
    HPALETTE grey = MakePalette(255, 255, 255);
    HDC dc = GetDC(nullptr);
    SelectPalette(dc, grey, FALSE);
    Header hdr(8, -6);
    EXPECT_EQ(SetDIBits(dc, bmp.Handle(), 1, 6, src.data(), &hdr.info, DIB_PAL_COLORS), 5);  // source rows 1..5
    ReleaseDC(nullptr, dc);
    for (int y = 0; y < 4; ++y) {
        const auto* p = static_cast<BYTE*>(bmp.ScanLine(y));
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(p[x], y == 0 ? 0 : BYTE(8 * (y - 1) + x + 1)) << "row " << y << " column " << x;
    }
    DeleteObject(grey);
}

TEST(Dib, RgbRowsAreBlueGreenRed)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(1, 1);
    BITMAPINFO info;
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = -1;
    info.bmiHeader.biBitCount = 24;
    const BYTE bgr[4] = {10, 20, 30, 0};
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(SetDIBits(dc, bmp.Handle(), 0, 1, bgr, &info, DIB_RGB_COLORS), 1);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), TColorRGB(30, 20, 10));
}

TEST(Dib, PictureAssignmentSharesUntilTheFirstWriteOnly)
{
    TBitmap full;
    full.SetWidth(5472);
    full.SetHeight(3648);
    static_cast<BYTE*>(full.ScanLine(0))[0] = 7;
    TPicture picture;
    picture.SetBitmap(&full);
    EXPECT_TRUE(picture.Bitmap()->SharesPixelsWith(&full));
    HBITMAP h = picture.Bitmap()->Handle();  // to be written (SetDIBits): detaches, once
    EXPECT_FALSE(picture.Bitmap()->SharesPixelsWith(&full));
    const win::Dib* copy = picture.Bitmap()->Pixels();
    EXPECT_EQ(copy->Row(0)[0], 7);
    for (int frame = 0; frame < 3; ++frame) h->Writable()->Row(0)[0] = BYTE(frame);  // no copy per frame
    EXPECT_EQ(picture.Bitmap()->Pixels(), copy);
    EXPECT_EQ(static_cast<BYTE*>(full.ScanLine(0))[0], 7);
}

TEST(Dib, PixelsInACallersStoreAreDrawnInPlaceAndCopiedForOthers)
{
    // 6 x 3 of 8 bits: rows of 8 bytes, top row first, in the caller's store.
    std::vector<BYTE> store(8 * 3 + 5);
    for (std::size_t i = 0; i < 24; ++i) store[i] = BYTE(i + 1);
    TBitmap bmp;
    bmp.SetSize(6, 3);
    bmp.UsePixelsAt(store.data(), store.size());
    HPALETTE grey = MakePalette(255, 255, 255);
    ASSERT_EQ(Put(nullptr, grey, &bmp, store, 6, -3), 3);
    const win::Dib* pixels = bmp.Pixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->Bits(), store.data()) << "the rows are the store's";
    EXPECT_FALSE(pixels->OwnsBits());
    EXPECT_EQ(pixels->Row(2)[5], 22);
    EXPECT_EQ(pixels->colors[200].rgbRed, 200) << "the palette is installed all the same";

    // Drawn from somewhere else, the rows land in the store.
    std::vector<BYTE> other(8 * 3, 9);
    Put(nullptr, grey, &bmp, other, 6, -3);
    EXPECT_EQ(store[17], 9);

    // Asked again for the same store (every frame), the bitmap keeps its
    // pixels and its count of changes.
    const std::uint64_t generation = pixels->generation;
    bmp.UsePixelsAt(store.data(), store.size());
    EXPECT_EQ(bmp.Pixels(), pixels);
    EXPECT_EQ(bmp.Pixels()->generation, generation);

    // A picture assigned from it has pixels of its own: the store changes
    // with the next frame without a word to the copy.
    TPicture copy;
    copy.SetBitmap(&bmp);
    ASSERT_NE(copy.Bitmap()->Pixels(), nullptr);
    EXPECT_TRUE(copy.Bitmap()->Pixels()->OwnsBits());
    store[0] = 77;
    EXPECT_EQ(copy.Bitmap()->Pixels()->Row(0)[0], 9);

    // Rows the store cannot hold get a store of the bitmap's own.
    TBitmap tall;
    tall.SetSize(6, 4);
    tall.UsePixelsAt(store.data(), store.size());
    Put(nullptr, grey, &tall, other, 6, -3);
    ASSERT_NE(tall.Pixels(), nullptr);
    EXPECT_TRUE(tall.Pixels()->OwnsBits());

    // Let go of the store, the bitmap holds pixels of its own again (as a
    // store going away needs), and asking again without a store neither
    // remakes them nor loses what they show.
    bmp.UsePixelsAt(nullptr, 0);
    Put(nullptr, grey, &bmp, other, 6, -3);
    const win::Dib* own = bmp.Pixels();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->OwnsBits());
    bmp.UsePixelsAt(nullptr, 0);
    EXPECT_EQ(bmp.Pixels(), own);
    EXPECT_EQ(bmp.Pixels()->Row(1)[3], 9);
    DeleteObject(grey);
}

TEST(Gdi, ObjectsAndContextsAreFreedAndShapesRecorded)
{
    const auto objects = win::LiveGdiObjects();
    const auto dcs = win::LiveDCs();
    HPALETTE p = MakePalette(255, 0, 0);
    HBRUSH b = CreateSolidBrush(RGB(0, 0, 0));
    HDC rec = win::CreateRecordingDC();
    SetBkColor(rec, 1);
    Rectangle(rec, 0, 0, 5472, 3648);
    SelectObject(rec, b);
    RECT r{10, 20, 110, 220};
    DrawEdge(rec, &r, EDGE_BUMP, BF_RECT);
    const auto shapes = win::RecordedShapes(rec);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].bkColor, 1u);
    EXPECT_EQ(shapes[1].kind, win::GdiShape::Kind::Edge);
    EXPECT_EQ(shapes[1].edge, EDGE_BUMP);
    EXPECT_EQ(shapes[1].brushColor, 0u);
    DeleteDC(rec);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(p));
    EXPECT_FALSE(DeleteObject(p));  // a stale handle is refused
    EXPECT_EQ(win::LiveGdiObjects(), objects);
    EXPECT_EQ(win::LiveDCs(), dcs);
}

TEST_F(VclTest, ImageShowsItsBitmapThroughTheColourTableStretched)
{
    TForm* f = NewForm();
    f->SetClientWidth(400);
    f->SetClientHeight(300);
    auto* box = new TScrollBox(f);
    box->SetParent(f);
    box->SetAlign(alClient);
    auto* image = new TImage(f);
    image->SetParent(box);
    image->SetStretch(true);
    image->SetBounds(0, 0, 8, 4);  // twice the bitmap: 200 %
    TBitmap view;
    view.SetWidth(4);
    view.SetHeight(2);
    image->Picture()->SetBitmap(&view);
    const std::vector<BYTE> pixels = {0, 64, 128, 255, 255, 128, 64, 0};
    HPALETTE grey = MakePalette(255, 255, 255);
    HPALETTE red = MakePalette(255, 0, 0);
    Put(box->Handle(), grey, image->Picture()->Bitmap(), pixels, 4, -2);
    f->Show();
    QImage shot = Grab(image);
    EXPECT_EQ(PixelAt(shot, 0, 0), TColorRGB(0, 0, 0));
    EXPECT_EQ(PixelAt(shot, 3, 1), TColorRGB(64, 64, 64));  // source (1, 0)
    EXPECT_EQ(PixelAt(shot, 7, 3), TColorRGB(0, 0, 0));    // source (3, 1)
    EXPECT_EQ(PixelAt(shot, 0, 3), TColorRGB(255, 255, 255));
    // A palette switch shows at the next drawing; the pixels stay.
    Put(box->Handle(), red, image->Picture()->Bitmap(), pixels, 4, -2);
    shot = Grab(image);
    EXPECT_EQ(PixelAt(shot, 0, 3), TColorRGB(255, 0, 0));
    EXPECT_EQ(PixelAt(shot, 5, 0), TColorRGB(128, 0, 0));
    EXPECT_EQ(view.Pixels(), nullptr) << "the source bitmap was never written";
    DeleteObject(grey);
    DeleteObject(red);
}

TEST_F(VclTest, CameraFramesPaintIntoAPanelScaledToItsSize)
{
    TForm* f = NewForm();
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    panel->SetBounds(0, 0, 40, 20);
    f->Show();
    std::vector<BYTE> frame(80 * 40, 200);
    for (int x = 0; x < 40; ++x) frame[std::size_t(x)] = 10;  // the top row dark
    win::CameraFrame cf;
    cf.pixels = frame.data();
    cf.width = 80;
    cf.height = 40;
    cf.stride = 80;
    win::PaintCameraFrame(panel->Handle(), cf);
    Pump(20);
    EXPECT_EQ(vcl::CameraFramesPainted(panel->Handle()), 1u);
    QImage shot = Grab(panel);
    EXPECT_EQ(PixelAt(shot, 0, 0), TColorRGB(10, 10, 10));
    EXPECT_EQ(PixelAt(shot, 39, 19), TColorRGB(200, 200, 200));
    cf.rotate180 = true;
    win::PaintCameraFrame(panel->Handle(), cf);
    Pump(20);
    shot = Grab(panel);
    EXPECT_EQ(PixelAt(shot, 39, 19), TColorRGB(10, 10, 10));
    win::ClearCameraFrame(panel->Handle());
    Pump(20);
    EXPECT_EQ(PixelAt(Grab(panel), 20, 10), clBtnFace);
}

TEST_F(VclTest, CameraWindowSizeAndLibraryDialogsGoThroughTheLayer)
{
    TForm* f = NewForm();
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    panel->SetBounds(0, 0, 57, 41);
    int w = 0, h = 0;
    ASSERT_TRUE(win::CameraWindowSize(panel->Handle(), &w, &h));
    EXPECT_EQ(w, 57);
    EXPECT_EQ(h, 41);
    EXPECT_FALSE(win::CameraWindowSize(reinterpret_cast<HWND>(&w), &w, &h));
    vcl::ModalSeam::Push(vcl::ModalAnswer::Button(IDOK));
    EXPECT_EQ(vcl::ShowLibraryDialog("Device Properties", "Exposure, Gain"), IDOK);
    EXPECT_EQ(vcl::ModalSeam::Count(vcl::ModalKind::LibraryDialog, "Exposure, Gain"), 1u);
}

TEST_F(VclTest, BarChartPaintsOneBarPerPointFromItsArray)
{
    TForm* f = NewForm();
    auto* chart = new TChart(f);
    chart->SetParent(f);
    chart->SetBounds(0, 0, 120, 100);
    chart->SetTitleVisible(false);
    chart->SetLegendVisible(false);
    chart->LeftAxis()->SetVisible(false);
    chart->BottomAxis()->SetVisible(false);
    chart->SetBackWallColor(clRed);
    auto* bars = new TBarSeries(f);
    bars->SetParentChart(chart);
    bars->SetBarPenVisible(false);
    bars->SetBarWidthPercent(100);
    f->Show();
    auto blackColumns = [&] {
        const QImage img = Grab(chart);
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            if (PixelAt(img, x, img.height() - 8) == clBlack) ++n;
        return n;
    };
    EXPECT_EQ(blackColumns(), 0);
    chart->SetEnabled(false);  // held while refilled
    for (double v : {5.0, 0.0, 10.0, 2.0}) bars->Add(v, "", clBlack);
    chart->SetEnabled(true);
    const int n = blackColumns();
    EXPECT_GT(n, 60);   // three of four slots of the plot width are bars
    EXPECT_LT(n, 100);  // the empty bin stays red
}

TEST_F(VclTest, ScrollBoxClientOriginIsInsideItsFrame)
{
    TForm* f = NewForm();
    f->SetBounds(100, 50, 400, 300);
    auto* box = new TScrollBox(f);
    box->SetParent(f);
    box->SetBounds(10, 20, 200, 100);
    EXPECT_EQ(box->ClientOrigin(), Point(100 + 8 + 10 + 2, 50 + 30 + 20 + 2));
    auto* image = new TImage(f);
    image->SetParent(box);
    image->SetBounds(3, 4, 10, 10);
    EXPECT_EQ(image->ClientToScreen(Point(0, 0)), Point(100 + 8 + 10 + 2 + 3, 50 + 30 + 20 + 2 + 4));
}

TEST_F(VclTest, ImageTallerThanOneBandShowsEveryRow)
{
    // The image control samples its bitmap a band of rows at a time.
    TForm* f = NewForm();
    f->SetClientWidth(200);
    f->SetClientHeight(200);
    auto* image = new TImage(f);
    image->SetParent(f);
    image->SetBounds(0, 0, 3, 100);
    TBitmap view;
    view.SetSize(3, 100);
    image->Picture()->SetBitmap(&view);
    std::vector<BYTE> rows(4 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 3; ++x) rows[std::size_t(4 * y + x)] = BYTE(2 * y + x);
    HPALETTE grey = MakePalette(255, 255, 255);
    Put(nullptr, grey, image->Picture()->Bitmap(), rows, 3, -100);
    f->Show();
    const QImage shot = Grab(image);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 3; ++x) {
            const int v = 2 * y + x;
            ASSERT_EQ(PixelAt(shot, x, y), TColorRGB(v, v, v)) << "column " << x << " row " << y;
        }
    DeleteObject(grey);
}

namespace {

// Where the widgets inside a control were painted, in the control's own
// widget's coordinates.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget* top) : top_(top)
    {
        for (QWidget* w : top->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    QRegion area;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(o);
            area += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(top_, QPoint(0, 0)));
        }
        return false;
    }

private:
    QWidget* top_;
};

}  // namespace

TEST_F(VclTest, ScrollBoxRepaintWithAClearBrushPaintsItsControlsOnly)
{
    // The live view's drawing of a frame: brush clear, repaint, brush
    // solid again. Only the image goes to the screen again; the box's
    // frame, bars and background stay as they were painted.
    TForm* f = NewForm();
    f->SetClientWidth(400);
    f->SetClientHeight(300);
    auto* box = new TScrollBox(f);
    box->SetParent(f);
    box->SetBounds(0, 0, 300, 200);
    box->SetColor(TColorRGB(128, 128, 128));
    auto* image = new TImage(f);
    image->SetParent(box);
    image->SetStretch(true);
    image->SetBounds(0, 0, 120, 80);
    TBitmap view;
    view.SetSize(4, 4);
    image->Picture()->SetBitmap(&view);
    HPALETTE grey = MakePalette(255, 255, 255);
    Put(box->Handle(), grey, image->Picture()->Bitmap(), std::vector<BYTE>(16, 0), 4, -4);
    f->Show();
    Flush();

    PaintedArea painted(box->Widget());
    const std::uint64_t paints = Paints(image);
    box->Brush()->SetStyle(bsClear);
    box->Repaint();
    box->Brush()->SetColor(TColorRGB(128, 128, 128));
    box->Brush()->SetStyle(bsSolid);
    Flush();
    EXPECT_EQ(Paints(image), paints + 1);
    const QRect imageArea(image->Widget()->mapTo(box->Widget(), QPoint(0, 0)), image->Widget()->size());
    EXPECT_FALSE(painted.area.isEmpty());
    EXPECT_TRUE(QRegion(imageArea).contains(painted.area.boundingRect()))
        << "painted beyond the image: " << painted.area.boundingRect().width() << " x "
        << painted.area.boundingRect().height();

    // An image made smaller leaves the brush's colour where it was, not
    // its old look.
    image->SetBounds(0, 0, 40, 30);
    box->Brush()->SetStyle(bsClear);
    box->Repaint();
    box->Brush()->SetStyle(bsSolid);
    Flush();
    const QImage shown = Shown(box);
    const QPoint left = image->Widget()->mapTo(box->Widget(), QPoint(0, 0));
    EXPECT_EQ(PixelAt(shown, left.x() + 100, left.y() + 60), TColorRGB(128, 128, 128));
    EXPECT_EQ(PixelAt(shown, left.x() + 10, left.y() + 10), TColorRGB(0, 0, 0));
    DeleteObject(grey);
}
