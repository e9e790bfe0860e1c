#pragma once
// Decimal numbers typed by the operator or stored in the preferences file,
// read as the C library's atoi reads them (C locale: leading blanks, an
// optional sign, the leading digits) but into the target's own type and
// saturating at its limits: "-5" read as unsigned is 0, never 4294967291,
// and a number too long for the type is its largest value. And numbers
// shown with a fixed count of decimals, always with a decimal point.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace Decimal {

// Reads from the start of `text` into `value`. Returns how many characters
// were used (blanks, sign and digits); 0 when no digit follows the blanks
// and sign, and `value` is then 0.
template <std::integral T>
std::size_t Read(std::string_view text, T& value)
{
    static_assert(sizeof(T) <= 4, "the magnitude cap below leaves room only for 32-bit types");
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digits = i;
    // Any magnitude past 2^40 saturates every 32-bit type alike, so the
    // sum stops growing there instead of overflowing.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = magnitude >= kCap ? kCap : magnitude * 10 + (text[i] - '0');
    if (i == digits) {
        value = 0;
        return 0;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    constexpr auto low = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    constexpr auto high = static_cast<std::int64_t>(std::numeric_limits<T>::max());
    value = static_cast<T>(v < low ? low : (v > high ? high : v));
    return i;
}

// atoi into T: the leading number of `text`, 0 when there is none.
template <std::integral T>
T Atoi(std::string_view text)
{
    T value{};
    Read(text, value);
    return value;
}

// printf's "%.<decimals>f" in the C locale, whatever the user's locale is.
inline std::string Fixed(double v, int decimals)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

// A number as the class library's FloatToStr shows it: up to 15
// significant digits, the shorter of fixed and exponent form, C locale.
inline std::string General(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

}  // namespace Decimal
