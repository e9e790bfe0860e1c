#pragma once
#include <optional>
#include <string>

// The default image folder: the system drive taken from "systemroot" (cut at
// its last path separator), else the user's home, followed by
// "/Halvorn_Images".
std::string ImageFolderFromSystemRoot(const std::optional<std::string>& systemRoot, const std::string& home);
