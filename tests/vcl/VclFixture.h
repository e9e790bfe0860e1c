#pragma once
// Every test of the form layer runs with its own application object, a
// fixed desktop and scripted modal things (an unanswered one fails the test).
#include <gtest/gtest.h>

#include <memory>

#include "platform/vcl/Testing.h"
#include "platform/vcl/Vcl.h"

class VclTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcl::SetScreenGeometry(Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1040));
        script_ = std::make_unique<vcl::ModalSeam::Script>([](const String& what) { ADD_FAILURE() << what; });
        app_ = std::make_unique<TApplication>();
        app_->Initialize();
        app_->SetTitle("Halvorn");
    }
    void TearDown() override
    {
        app_.reset();
        script_.reset();
        vcl::ResetScreenGeometry();
        Screen->SetCursor(crDefault);
    }

    // A shown window of our own, owned by the application.
    TForm* NewForm(const String& caption = "Test")
    {
        auto* f = new TForm(app_.get());
        f->SetCaption(caption);
        return f;
    }

    static std::size_t Boxes(vcl::ModalKind kind) { return vcl::ModalSeam::Count(kind); }

    std::unique_ptr<vcl::ModalSeam::Script> script_;
    std::unique_ptr<TApplication> app_;
};

// Whether any pixel of the image within r (right and bottom edges excluded)
// has the colour.
inline bool AnyPixelIn(const QImage& image, const TRect& r, TColor colour)
{
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            if (vcl::testing::PixelAt(image, x, y) == colour) return true;
    return false;
}

// Counts calls of an event.
struct Counter {
    int n = 0;
    TNotifyEvent Notify()
    {
        return [this](TObject*) { ++n; };
    }
};
