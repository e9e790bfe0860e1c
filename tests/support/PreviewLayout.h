#pragma once
// What every display of the preview keeps, on any screen: the column of
// "Exit Preview" and the auto-close choice left of the picture and clear of
// it, the picture inside the window with as much room right of it as left,
// as wide for its height as the display's proportions give, and the scale
// from the height shown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "windows/PreviewFrm.h"

inline void ExpectColumnClearOfThePicture(double aspect, std::uint32_t rows)
{
    const TPreview* p = Preview;
    const TPanel* picture = p->Panel1;
    for (const TControl* c : {static_cast<const TControl*>(p->Button1), static_cast<const TControl*>(p->AutocloseText),
                              static_cast<const TControl*>(p->AutocloseBox)}) {
        EXPECT_GE(c->Left(), 1);
        EXPECT_LE(c->Left() + c->Width() + TPreview::kColumnGap, picture->Left()) << c->Left() << " + " << c->Width();
    }
    EXPECT_GE(picture->Top(), 0);
    EXPECT_LE(picture->Top() + picture->Height(), p->ClientHeight());
    EXPECT_EQ(picture->Left(), (p->ClientWidth() - picture->Width()) / 2);
    EXPECT_EQ(p->ScrollBox1->Height(), picture->Height() - 2);
    EXPECT_EQ(p->Image1->Height(), p->ScrollBox1->Height() - 4);
    EXPECT_EQ(p->Image1->Width(), static_cast<int>(std::trunc(p->Image1->Height() * aspect)) - 8);
    EXPECT_FLOAT_EQ(p->PreviewScale, static_cast<float>(p->Image1->Height()) / static_cast<float>(rows));
    EXPECT_EQ(p->FitScale, p->PreviewScale);
}
