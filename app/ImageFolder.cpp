/*
 * Builds the default image folder from the drive part of the system root, or from the home folder
 * when there is no system root, followed by "/Halvorn_Images".
 */
#include "app/ImageFolder.h"

std::string ImageFolderFromSystemRoot(const std::optional<std::string>& systemRoot, const std::string& home)
{
    if (!systemRoot)
        return home + "/Halvorn_Images";
    std::string drive = *systemRoot;
    const auto cut = drive.find_last_of("\\/");
    // Keeps everything before the last slash or backslash, so "C:\Windows" becomes "C:".
    if (cut != std::string::npos)
        drive.erase(cut);
    return drive + "/Halvorn_Images";
}
