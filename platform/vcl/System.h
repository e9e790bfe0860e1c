/*
 * Defines the shared vocabulary of the form layer. Strings are plain std::string bytes, Exception
 * keeps its message and returns it from what(), and TObject is a non-copyable root with a virtual
 * destructor. TSet packs enumerators into one 32-bit word, one bit per enumerator value, and
 * TShiftState built on it travels with the mouse and key events, which are std::function handlers.
 * Colours are ints laid out 0x00BBGGRR, with clNone and clDefault above the low 24 bits so that
 * ColorToRGB in System.cpp can tell them from real colours; the system colours are fixed RGB
 * triples.
 */
#pragma once
// Basic types of the form layer: strings, the exception type, the object
// root, sets, events, colours, cursors, keys and small geometry.
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/win/WinTypes.h"

using String = std::string;  // UTF-8 / ANSI bytes
using AnsiString = std::string;

// The class library's exception type; what the program raises and catches.
class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(const String& message) : Message(message) {}
    // The pointer refers into Message, so it stays valid only while this exception lives and
    // Message is not changed.
    const char* what() const noexcept override { return Message.c_str(); }
    String Message;
};

class TObject {
public:
    TObject() = default;
    // With copying deleted here, derived classes get no implicit copy either; the virtual
    // destructor lets delete through a TObject pointer run the derived destructor.
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// A Delphi-style set over a small enumeration (at most 32 members).
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    // Duplicates are harmless since bits are ORed: {ssShift, ssCtrl, ssShift} holds bits 0 and 2,
    // so Bits() is 5.
    constexpr TSet(std::initializer_list<E> items)
    {
        for (E e : items) bits_ |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    // Both shift operators change this set in place and return it, so s << ssShift << ssCtrl
    // chains; >> on a member that is absent changes nothing.
    constexpr TSet& operator<<(E e)
    {
        bits_ |= Bit(e);
        return *this;
    }
    constexpr TSet& operator>>(E e)
    {
        bits_ &= ~Bit(e);
        return *this;
    }
    constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
    // Difference keeps the members of this set that are not in o; the * below keeps only those in
    // both.
    constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
    constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
    constexpr bool operator==(const TSet& o) const = default;
    // True for a default-constructed set, since bits_ starts at zero, and after Clear.
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Clear() { bits_ = 0; }
    constexpr std::uint32_t Bits() const { return bits_; }
    // Bits and FromBits round-trip the raw word: FromBits(s.Bits()) == s.
    static constexpr TSet FromBits(std::uint32_t b)
    {
        TSet s;
        s.bits_ = b;
        return s;
    }

private:
    // An enumerator's value is its bit position, so E's values must stay within 0..31; a shift by
    // 32 or more is undefined in C++.
    static constexpr std::uint32_t Bit(E e) { return std::uint32_t(1) << unsigned(e); }
    std::uint32_t bits_ = 0;
};

// The order fixes the bits: ssShift is bit 0, ssAlt 1, ssCtrl 2, and so on up to ssDouble at 6.
enum TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateFlag>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

struct TPoint {
    int X = 0;
    int Y = 0;
    constexpr bool operator==(const TPoint&) const = default;
};
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    // Width and Height are plain differences, so Rect(10, 20, 110, 70) is 100 wide and 50 high.
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool operator==(const TRect&) const = default;
};
constexpr TPoint Point(int x, int y) { return TPoint{x, y}; }
constexpr TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }
// Bounds turns a size into corners: Bounds(10, 20, 100, 50) equals Rect(10, 20, 110, 70).
constexpr TRect Bounds(int left, int top, int width, int height)
{
    return TRect{left, top, left + width, top + height};
}

// Events. Handlers are assigned by the window's constructor.
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// WheelDelta: 120 per notch, positive when turned away from the user;
// MousePos in screen coordinates.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;

// Modal results.
using TModalResult = int;
// mrNone, zero, stands for no result; TButton starts with it.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrNoToAll = 9;
constexpr int mrYesToAll = 10;
constexpr int mrClose = 11;

// Colours: 0x00BBGGRR. The system colours are one fixed table, whatever
// the desktop's theme, so that the windows look as laid out.
using TColor = std::int32_t;
// Red goes to the low byte: TColorRGB(0, 120, 215) is 0xD77800, the value of clHighlight. Each
// part must be 0..255, or it spills into the next byte.
constexpr TColor TColorRGB(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
// Both lie above the 24 colour bits, so no TColorRGB value equals them.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
// System colours, fixed.
constexpr TColor clScrollBar = TColorRGB(200, 200, 200);
// Being plain RGB triples, these pass through ColorToRGB unchanged.
constexpr TColor clBackground = TColorRGB(0, 0, 0);
constexpr TColor clActiveCaption = TColorRGB(153, 180, 209);
constexpr TColor clInactiveCaption = TColorRGB(191, 205, 219);
constexpr TColor clMenu = TColorRGB(240, 240, 240);
constexpr TColor clWindow = TColorRGB(255, 255, 255);
constexpr TColor clWindowFrame = TColorRGB(100, 100, 100);
constexpr TColor clMenuText = TColorRGB(0, 0, 0);
constexpr TColor clWindowText = TColorRGB(0, 0, 0);
constexpr TColor clCaptionText = TColorRGB(0, 0, 0);
constexpr TColor clActiveBorder = TColorRGB(180, 180, 180);
constexpr TColor clInactiveBorder = TColorRGB(244, 247, 252);
constexpr TColor clAppWorkSpace = TColorRGB(171, 171, 171);
constexpr TColor clHighlight = TColorRGB(0, 120, 215);
constexpr TColor clHighlightText = TColorRGB(255, 255, 255);
constexpr TColor clBtnFace = TColorRGB(240, 240, 240);
constexpr TColor clBtnShadow = TColorRGB(160, 160, 160);
constexpr TColor clGrayText = TColorRGB(109, 109, 109);
constexpr TColor clBtnText = TColorRGB(0, 0, 0);
constexpr TColor clInactiveCaptionText = TColorRGB(67, 78, 84);
constexpr TColor clBtnHighlight = TColorRGB(255, 255, 255);
constexpr TColor cl3DDkShadow = TColorRGB(105, 105, 105);
constexpr TColor cl3DLight = TColorRGB(227, 227, 227);
constexpr TColor clInfoText = TColorRGB(0, 0, 0);
constexpr TColor clInfoBk = TColorRGB(255, 255, 225);
constexpr TColor clMenuBar = TColorRGB(240, 240, 240);
constexpr TColor clMenuHighlight = TColorRGB(51, 153, 255);
// Whatever colour a real or system value stands for, as R, G, B; clNone and
// clDefault give the given fallback.
TColor ColorToRGB(TColor color, TColor fallback = clBlack);

// Cursors.
using TCursor = int;
// crDefault is zero and every named cursor below it is negative.
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// Virtual keys (letters and digits are their upper-case ASCII codes).
constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_TAB = 0x09;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_SHIFT = 0x10;
constexpr WORD VK_CONTROL = 0x11;
constexpr WORD VK_MENU = 0x12;
constexpr WORD VK_PAUSE = 0x13;
constexpr WORD VK_CAPITAL = 0x14;
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;
constexpr WORD VK_NEXT = 0x22;
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_INSERT = 0x2D;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_NUMPAD0 = 0x60;
constexpr WORD VK_MULTIPLY = 0x6A;
constexpr WORD VK_ADD = 0x6B;
constexpr WORD VK_SUBTRACT = 0x6D;
constexpr WORD VK_DECIMAL = 0x6E;
constexpr WORD VK_DIVIDE = 0x6F;
// F1 to F12 are consecutive, so VK_F1 + n - 1 is the code of Fn for n from 1 to 12.
constexpr WORD VK_F1 = 0x70;
constexpr WORD VK_F2 = 0x71;
constexpr WORD VK_F3 = 0x72;
constexpr WORD VK_F4 = 0x73;
constexpr WORD VK_F5 = 0x74;
constexpr WORD VK_F6 = 0x75;
constexpr WORD VK_F7 = 0x76;
constexpr WORD VK_F8 = 0x77;
constexpr WORD VK_F9 = 0x78;
constexpr WORD VK_F10 = 0x79;
constexpr WORD VK_F11 = 0x7A;
constexpr WORD VK_F12 = 0x7B;

// Small text helpers the class library offers.
String IntToStr(long long value);
// Delphi number formats: '0' digit, '#' optional digit, '.' decimal point,
// ',' thousands separator anywhere before the point; other characters are
// kept. Always the C locale.
String FormatFloat(const String& format, double value);
