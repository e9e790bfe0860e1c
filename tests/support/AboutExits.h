#pragma once
// The About box's two ways out, as the operator takes them, each with the
// modal result it ends the box with.
#include <functional>
#include <vector>

#include "platform/vcl/Testing.h"
#include "windows/AboutFrm.h"

struct AboutExit {
    const char* what;
    std::function<void()> leave;
    int result;
};

inline std::vector<AboutExit> AboutExits()
{
    return {
        {"Exit", [] { vcl::testing::UserClick(AboutForm->Button1); }, mrOk},
        {"close box", [] { vcl::testing::UserCloseBox(AboutForm); }, mrCancel},
    };
}
