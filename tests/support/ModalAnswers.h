#pragma once
// Scripted answers to modal things that tests of many windows give alike.
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ModalSeam.h"

// "OK" to a message box; anything else asked instead fails the test.
inline vcl::ModalAnswer MessageBoxOk()
{
    vcl::ModalAnswer a = vcl::ModalAnswer::Button(IDOK);
    a.expect = vcl::ModalKind::Message;
    return a;
}
