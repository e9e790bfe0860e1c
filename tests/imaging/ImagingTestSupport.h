#pragma once
// Shared pieces of the imaging tests: a folder of the test's own, a file's
// bytes, and a run of a check with the vector kernels and with the plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "camera/PixelOpsVector.h"
#include "support/FileBytes.h"

namespace imagingtest {

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvorn_imaging_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }
    // The names in the folder, sorted: what a save left behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    return testsupport::FileBytes(path);
}

// Runs `body` with the vector kernels on (with their 64-pixel table forms,
// then without them) and with the plain loops, and leaves every form on.
template <class Body>
void InBothForms(Body body)
{
    struct Form {
        const char* name;
        bool vector;
        bool wide;
    };
    for (const Form& form : {Form{"vector kernels", true, true}, Form{"vector kernels, 32 pixels at a time", true, false},
                             Form{"plain loops", false, false}}) {
        SCOPED_TRACE(form.name);
        PixelOps::vector::SetEnabled(form.vector);
        PixelOps::vector::SetWideEnabled(form.wide);
        body();
    }
    PixelOps::vector::SetEnabled(true);
    PixelOps::vector::SetWideEnabled(true);
}

}  // namespace imagingtest
