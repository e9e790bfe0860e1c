/*
 * Implements the integer, colour and number-format helpers declared in System.h. FormatFloat reads
 * the format once, rounds the absolute value to a string of digits scaled by the widest fraction,
 * splits and trims it, pads and groups the integer part, and adds the sign last.
 */
#include "platform/vcl/System.h"

#include <cmath>
#include <cstdio>

String IntToStr(long long value)
{
    return std::to_string(value);
}

TColor ColorToRGB(TColor color, TColor fallback)
{
    if (color == clNone || color == clDefault) return fallback;
    // clNone and clDefault must be caught first, because masked to 24 bits clNone would come out
    // as 0xFFFFFF, white.
    return color & 0xFFFFFF;
}

String FormatFloat(const String& format, double value)
{
    // Split the format at its decimal point; count the required and
    // optional digits after it and whether thousands are grouped.
    const auto dot = format.find('.');
    // Example: "#,##0.00" gives minFrac 2, maxFrac 2, minInt 1 and grouping; 1234.5 scales to
    // 123450, splits into "1234" and "50", and prints "1,234.50".
    const String intPart = dot == String::npos ? format : format.substr(0, dot);
    const String fracPart = dot == String::npos ? String() : format.substr(dot + 1);
    int minFrac = 0, maxFrac = 0;
    for (char c : fracPart) {
        if (c == '0') {
            ++minFrac;
            ++maxFrac;
        } else if (c == '#') {
            ++maxFrac;
        }
    }
    int minInt = 0;
    bool group = false;
    String prefix, suffix;
    bool seenDigit = false;
    for (char c : intPart) {
        if (c == '0') {
            ++minInt;
            seenDigit = true;
        } else if (c == '#') {
            seenDigit = true;
        } else if (c == ',') {
            group = true;
        } else if (!seenDigit) {
            prefix += c;
        } else {
            suffix += c;
        }
    }
    String fracSuffix;
    for (char c : fracPart)
        if (c != '0' && c != '#') fracSuffix += c;

    // Halves round away from zero, as the class library does.
    const double scaled = std::round(std::fabs(value) * std::pow(10.0, maxFrac));
    // 512 bytes hold any finite double printed without an exponent, which is at most 309 digits.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.0f", scaled);
    String digits = buf;
    while (int(digits.size()) <= maxFrac) digits.insert(digits.begin(), '0');
    // The loop above pads with zeros so that at least one integer digit precedes the maxFrac
    // fraction digits; "0.##" with 0.5 gives "50", padded to "050", split as "0" and "50", then
    // trimmed to "0.5".
    String ip = digits.substr(0, digits.size() - std::size_t(maxFrac));
    String fp = digits.substr(digits.size() - std::size_t(maxFrac));
    while (int(fp.size()) > minFrac && !fp.empty() && fp.back() == '0') fp.pop_back();
    if (ip == "0" && minInt == 0) ip.clear();
    while (int(ip.size()) < minInt) ip.insert(ip.begin(), '0');
    if (group && ip.size() > 3) {
        String g;
        int n = 0;
        for (auto it = ip.rbegin(); it != ip.rend(); ++it) {
            if (n && n % 3 == 0) g.insert(g.begin(), ',');
            g.insert(g.begin(), *it);
            ++n;
        }
        ip = g;
    }
    String out = ip;
    if (!fp.empty()) out += "." + fp;
    // A value that rounds to nothing under "#.##", such as 0.004, leaves both parts empty and
    // prints "0"; as -0.004 the zero check below keeps the minus off.
    if (out.empty()) out.push_back('0');
    bool zero = true;
    for (char c : out)
        if (c >= '1' && c <= '9') zero = false;
    if (value < 0 && !zero) out.insert(out.begin(), '-');
    return prefix + out + suffix + fracSuffix;
}
