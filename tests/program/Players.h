#pragma once
// Video files as the players read them: ffprobe's account of the first
// video stream and ffmpeg's decoding of one frame, for roads that check
// that what the station recorded opens anywhere. Both tools come with
// tools/deps.sh; roads skip these checks, saying so, where they are missing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace program {

inline bool HavePlayers()
{
    return std::system("ffprobe -version >/dev/null 2>&1") == 0 && std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// What ffprobe says of the first video stream, key by key (codec_name,
// pix_fmt, width, height, r_frame_rate, nb_read_frames); anything else it
// prints lands under "error".
inline std::map<std::string, std::string> Probe(const std::filesystem::path& file)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames "
                                "-of default=noprint_wrappers=1 '" + file.string() + "' 2>&1";
    std::map<std::string, std::string> out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        const std::size_t eq = s.find('=');
        if (eq == std::string::npos)
            out["error"] += s;
        else
            out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    ::pclose(p);
    return out;
}

// Frame `index` as ffmpeg decodes it: the palette applied, red, green and
// blue for each pixel, rows top first.
inline std::vector<std::uint8_t> Decode(const std::filesystem::path& file, int index)
{
    const std::string command = "ffmpeg -v error -i '" + file.string() + "' -vf 'select=eq(n\\," +
                                std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    std::vector<std::uint8_t> out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::vector<char> chunk(1 << 20);
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0)
        out.insert(out.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
    ::pclose(p);
    return out;
}

}  // namespace program
