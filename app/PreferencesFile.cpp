/*
 * Implements the line reader and the line writer behind the preferences format. The Reader splits
 * the text once into at most kLineCount views, and every typed read goes through Line, which
 * checks the index, and then Fail, which lists only lines that exist. A short file is therefore
 * reported once, through LineCount, and not as one failure for each missing line. The Writer
 * appends each value followed by CR LF.
 */
#include "app/PreferencesFile.h"

#include <charconv>

#include "app/Decimal.h"

namespace PreferencesFile {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

template <class T>
void AppendNumber(std::string& out, T value)
{
    char buffer[16];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 16 characters hold any 32-bit value
    out.append(buffer, end);
    out.append("\r\n");
}

}  // namespace

Reader::Reader(std::string_view text)
{
    // A line ends at CR LF, LF or CR; a last line without its end counts.
    std::size_t start = 0;
    while (start < text.size() && lines_.size() < kLineCount) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines_.push_back(text.substr(start));
            break;
        }
        lines_.push_back(text.substr(start, end - start));
        start = end + 1;
        // CR LF counts as one line end, and a lone CR or a lone LF counts as one each, so "a\r\rb"
        // gives the lines "a", "" and "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

const std::string_view* Reader::Line(int line) const
{
    return line >= 1 && line <= LineCount() ? &lines_[static_cast<std::size_t>(line - 1)] : nullptr;
}

bool Reader::Fail(int line)
{
    // Lines after the end of the file are left off the list; LoadPreferences reports a short file
    // through LineCount instead.
    if (line <= LineCount())
        unreadable_.push_back(line);
    return false;
}

template <class T>
bool Reader::Number(int line, T& out)
{
    const std::string_view* text = Line(line);
    if (!text)
        return Fail(line);
    T value{};
    const std::size_t used = Decimal::Read(*text, value);
    // Fails when no digits were read, or when the number is followed by something other than a
    // blank: in "12ms" the read stops at 'm' and the line fails, while in "12 ms" it stops at a
    // blank and gives 12.
    if (used == 0 || (used < text->size() && !IsBlank((*text)[used])))
        return Fail(line);
    out = value;
    return true;
}

bool Reader::Text(int line, std::string& out)
{
    const std::string_view* text = Line(line);
    if (!text)
        return Fail(line);
    out.assign(*text);
    return true;
}

bool Reader::Signed(int line, std::int32_t& out)
{
    return Number(line, out);
}

bool Reader::Unsigned(int line, std::uint32_t& out)
{
    return Number(line, out);
}

bool Reader::Flag(int line, std::uint8_t& out)
{
    std::int32_t v = 0;
    if (!Number(line, v))
        return false;
    // A line such as "2" reads as a number but fails here, so `out` keeps its previous value.
    if (v != 0 && v != 1)
        return Fail(line);
    out = static_cast<std::uint8_t>(v);
    return true;
}

bool Reader::Word(int line, std::string& out)
{
    const std::string_view* text = Line(line);
    if (!text)
        return Fail(line);
    std::size_t start = 0;
    while (start < text->size() && IsBlank((*text)[start]))
        ++start;
    std::size_t end = start;
    while (end < text->size() && !IsBlank((*text)[end]))
        ++end;
    // When the line is empty or holds only blanks, start equals end and the word is empty.
    out.assign(text->substr(start, end - start));
    return true;
}

void Writer::Text(std::string_view text)
{
    for (const char c : text)
        if (c != '\r' && c != '\n')
            out_.push_back(c);
    out_.append("\r\n");
}

void Writer::Signed(std::int32_t value)
{
    AppendNumber(out_, value);
}

void Writer::Unsigned(std::uint32_t value)
{
    AppendNumber(out_, value);
}

void Writer::Flag(std::uint8_t value)
{
    out_.append(value ? "1\r\n" : "0\r\n");
}

}  // namespace PreferencesFile
