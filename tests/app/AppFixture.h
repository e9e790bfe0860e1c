#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Lifecycle.h"
#include "platform/vcl/ModalSeam.h"
#include "platform/win/WinApi.h"

// A start folder of its own (no preferences file unless a test writes one),
// a fake clock so that the program's waits cost nothing, every modal thing
// scripted, and the start-up and teardown milestones recorded.
class AppFixture : public ::testing::Test {
protected:
    AppFixture()
        : script_([](const String& failure) { ADD_FAILURE() << "modal seam: " << failure; })
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("halvorn-app-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string d = dir_.string();
        win::SetCurrentDirectorySource([d] { return d; });
        SetLifecycleListener([this](const std::string& e) { events_.push_back(e); });
    }
    ~AppFixture() override
    {
        SetLifecycleListener({});
        win::SetCurrentDirectorySource({});
        std::filesystem::remove_all(dir_);
    }

    std::vector<std::string> events_;
    std::filesystem::path dir_;
    win::FakeClock clock_;
    vcl::ModalSeam::Script script_;
};
