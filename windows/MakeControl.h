#pragma once
// A control of a window's layout: made by the window (which owns it), placed
// on its parent at the given bounds.
#include "platform/vcl/Vcl.h"

template <class T>
T* MakeControl(TComponent* owner, TWinControl* parent, int left, int top, int width, int height)
{
    auto* c = new T(owner);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}
