#include "support/LayoutChecks.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "platform/vcl/Vcl.h"

namespace layout {

namespace {

std::string KindOf(const TControl* c)
{
    const char* mangled = typeid(*c).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

std::string Bounds(const TControl* c)
{
    std::ostringstream out;
    out << c->Left() << "," << c->Top() << " " << c->Width() << "x" << c->Height();
    return out.str();
}

std::string Named(const TControl* c)
{
    std::string s = KindOf(c);
    if (!c->Caption().empty()) s += " \"" + c->Caption() + "\"";
    if (c->Parent()) s += " at " + Bounds(c);
    return s;
}

std::string Text(const QRect& r)
{
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

// A caption as the controls show it: '&' marks the key letter and is not
// drawn; a doubled one is drawn once.
QString Shown(const String& caption)
{
    QString out;
    const QString in = QString::fromStdString(caption);
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&')) {
            if (i + 1 < in.size() && in[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += in[i];
    }
    return out;
}

// What of the control its parents leave visible, in its own coordinates.
// A scroll box's content is scrolled into view, so the walk stops there;
// it stops at the window too (the window's own size is the placement
// checks' business).
QRect VisiblePart(const TControl* c)
{
    QRect r(0, 0, c->Width(), c->Height());
    int dx = 0, dy = 0;
    for (const TControl* at = c; at->Parent(); at = at->Parent()) {
        const TWinControl* parent = at->Parent();
        if (dynamic_cast<const TScrollBox*>(parent)) break;
        dx += at->Left();
        dy += at->Top();
        r &= QRect(-dx, -dy, parent->ClientWidth(), parent->ClientHeight());
    }
    return r;
}

// One caption as drawn: the text, the font, the room its control gives it
// (control coordinates) and where in the room it sits.
struct Caption {
    QString text;
    QFont font;
    QRect room;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool wrap = false;
    std::string what = {};  // the room, in words
};

Qt::Alignment Horizontal(TAlignment a)
{
    return a == taCenter ? Qt::AlignHCenter : a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
}

// The rectangle the text covers when drawn in its room.
QRect Drawn(const Caption& cap)
{
    const QFontMetrics fm(cap.font);
    int w = 0, h = 0;
    if (cap.wrap) {
        // Wrapped text breaks at the room's width; a word longer than that
        // still sticks out, and the bounding box says so.
        const QRect size = fm.boundingRect(QRect(0, 0, std::max(cap.room.width(), 1), 1 << 20),
                                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, cap.text);
        w = size.width();
        h = size.height();
    } else {
        const QStringList lines = cap.text.split(QLatin1Char('\n'));
        for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
        h = int(lines.size()) * fm.height();
    }
    int x = cap.room.left();
    if (cap.align & Qt::AlignHCenter) x = cap.room.left() + (cap.room.width() - w) / 2;
    if (cap.align & Qt::AlignRight) x = cap.room.right() + 1 - w;
    int y = cap.room.top();
    if (cap.align & Qt::AlignVCenter) y = cap.room.top() + (cap.room.height() - h) / 2;
    if (cap.align & Qt::AlignBottom) y = cap.room.bottom() + 1 - h;
    return QRect(x, y, w, h);
}

QStyleOptionButton ButtonOption(const QWidget* w, const QString& text)
{
    QStyleOptionButton opt;
    opt.initFrom(w);
    opt.rect = w->rect();
    opt.text = text;
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        if (b->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    }
    return opt;
}

// Every caption a control shows, with its room.
std::vector<Caption> CaptionsOf(TControl* c)
{
    std::vector<Caption> out;
    QWidget* w = c->Widget();
    if (auto* label = dynamic_cast<TLabel*>(c)) {
        Caption cap{Shown(label->Caption()), label->Font()->ToQFont(), QRect(0, 0, c->Width(), c->Height())};
        const Qt::Alignment v = label->Layout() == tlCenter   ? Qt::AlignVCenter
                                : label->Layout() == tlBottom ? Qt::AlignBottom
                                                              : Qt::AlignTop;
        cap.align = Horizontal(label->Alignment()) | v;
        cap.wrap = label->WordWrap();
        cap.what = "the label";
        out.push_back(cap);
    } else if (auto* st = dynamic_cast<TStaticText*>(c)) {
        const int frame = st->BorderStyle() == sbsNone ? 0 : 1;
        Caption cap{Shown(st->Caption()), st->Font()->ToQFont(),
                    QRect(0, 0, c->Width(), c->Height()).adjusted(frame, frame, -frame, -frame)};
        cap.align = Horizontal(st->Alignment()) | Qt::AlignTop;
        cap.what = frame ? "inside its border" : "the static text";
        out.push_back(cap);
    } else if (auto* b = qobject_cast<QPushButton*>(w); b && dynamic_cast<TButton*>(c)) {
        const QStyleOptionButton opt = ButtonOption(b, b->text());
        Caption cap{Shown(c->Caption()), b->font(), b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b)};
        cap.align = Qt::AlignCenter;
        cap.what = "inside the button's frame";
        out.push_back(cap);
    } else if (auto* box = qobject_cast<QCheckBox*>(w); box && dynamic_cast<TCheckBox*>(c)) {
        const QStyleOptionButton opt = ButtonOption(box, box->text());
        Caption cap{Shown(c->Caption()), box->font(), box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box)};
        cap.align = Qt::AlignLeft | Qt::AlignVCenter;
        cap.what = "beside the box";
        out.push_back(cap);
    } else if (auto* group = dynamic_cast<TGroupBox*>(c)) {
        // The caption sits on the frame from 8 pixels in, with 2 pixels
        // of clear ground either side; it must end before the right frame.
        const QFont f = group->Font()->ToQFont();
        const int th = QFontMetrics(f).height();
        Caption cap{Shown(group->Caption()), f, QRect(10, 0, std::max(0, c->Width() - 12), std::min(th, c->Height()))};
        cap.what = "on the frame";
        out.push_back(cap);
        if (dynamic_cast<TRadioGroup*>(c) && w) {
            // The items: each after its round box, inside the group's frame.
            const QRect inside = QRect(0, 0, c->Width(), c->Height()).adjusted(1, 1, -1, -1);
            for (QRadioButton* item : w->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
                if (item->isHidden()) continue;
                const QStyleOptionButton opt = ButtonOption(item, item->text());
                QRect room = item->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, item);
                room.translate(item->geometry().topLeft());
                Caption line{item->text(), item->font(), room & inside};
                line.align = Qt::AlignLeft | Qt::AlignVCenter;
                line.what = "item beside its box";
                out.push_back(line);
            }
        }
    } else if (auto* slider = dynamic_cast<TAbVSlider*>(c)) {
        // The slider paints its own texts: the caption across its top, the
        // value with its unit in the black box below it, and the values of
        // the major steps left of the trench, each in the room it gives.
        const QFont font = slider->Font()->ToQFont();
        const int th = QFontMetrics(font).height();
        Caption name{QString::fromStdString(slider->SignalName()), font, QRect(4, 5, c->Width() - 8, th)};
        name.align = Qt::AlignHCenter | Qt::AlignVCenter;
        name.what = "across the slider's top";
        out.push_back(name);
        if (slider->ShowValue()) {
            Caption value{QString::fromStdString(FormatFloat(slider->ValueFormat(), slider->Value()) + " " +
                                                 slider->Unit()),
                          font, QRect(8, 6 + th + 2, c->Width() - 16, th + 2)};
            value.align = Qt::AlignCenter;
            value.what = "in the value box";
            out.push_back(value);
        }
        QFont small = font;
        small.setPixelSize(std::max(8, font.pixelSize() - 2));
        small.setBold(false);
        const int sh = QFontMetrics(small).height();
        const int top = slider->TrackTop(), bottom = slider->TrackBottom();
        const int majors = std::max(slider->ScaleSteps(), 1);
        for (int i = 0; i <= majors; ++i) {
            const int y = bottom - int(std::lround(double(i) * (bottom - top) / majors));
            const double v =
                slider->ValueFrom() + (slider->ValueTo() - slider->ValueFrom()) * double(i) / majors;
            Caption mark{QString::fromStdString(FormatFloat(slider->ScaleFormat(), v)), small,
                         QRect(2, y - sh / 2, c->Width() - 26 - 16, sh)};
            mark.align = Qt::AlignRight | Qt::AlignVCenter;
            mark.what = "left of the trench";
            out.push_back(mark);
        }
    } else if (auto* panel = dynamic_cast<TPanel*>(c)) {
        int inset = panel->BorderStyle() == bsSingle ? 1 : 0;
        inset += panel->BorderWidth();
        if (panel->BevelOuter() != bvNone) inset += panel->BevelWidth();
        if (panel->BevelInner() != bvNone) inset += panel->BevelWidth();
        // The panel draws its caption as it is, '&' included.
        Caption cap{QString::fromStdString(panel->Caption()), panel->Font()->ToQFont(),
                    QRect(0, 0, c->Width(), c->Height()).adjusted(inset, inset, -inset, -inset)};
        cap.align = Horizontal(panel->Alignment()) | Qt::AlignVCenter;
        cap.what = "inside the bevels";
        out.push_back(cap);
    }
    return out;
}

void CheckCaptions(TControl* c, std::vector<std::string>& findings)
{
    const QRect visible = VisiblePart(c);
    for (const Caption& cap : CaptionsOf(c)) {
        if (cap.text.isEmpty()) continue;
        const QRect text = Drawn(cap);
        const QRect room = cap.room & visible;
        if (room.contains(text)) continue;
        std::ostringstream out;
        out << Describe(c) << ": \"" << cap.text.toStdString() << "\" needs " << text.width() << "x" << text.height()
            << " at " << Text(text) << " in " << cap.font.family().toStdString() << " " << cap.font.pixelSize()
            << " px" << (cap.font.bold() ? " bold" : "") << ", the room " << cap.what << " is " << Text(cap.room);
        if (room != cap.room) out << " and " << Text(room) << " of it shows inside the parents";
        findings.push_back(out.str());
    }
}

void WalkCaptions(TWinControl* parent, std::vector<std::string>& findings)
{
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (!c->Visible()) continue;
        CheckCaptions(c, findings);
        if (auto* wc = dynamic_cast<TWinControl*>(c)) WalkCaptions(wc, findings);
    }
}

bool Allowed(const TControl* a, const TControl* b, const std::vector<AllowedOverlap>& allowed)
{
    return std::any_of(allowed.begin(), allowed.end(), [&](const AllowedOverlap& o) {
        return (o.a == a && o.b == b) || (o.a == b && o.b == a);
    });
}

// What a control covers of its parent, in the parent's client coordinates:
// its widget's place, which for most controls is its bounds, and less
// where a control draws nothing at its edges (a track bar's clear ends).
QRect Covered(const TControl* c)
{
    QRect r(c->Left(), c->Top(), c->Width(), c->Height());
    const QWidget* w = c->Widget();
    if (w && c->Parent() && w->parentWidget() == c->Parent()->ClientWidget()) {
        const TPoint o = c->Parent()->ClientOffset();
        r = w->geometry().translated(-o.X, -o.Y);
    }
    return r;
}

// Whether `over`, stacked above the group box `group`, lies on the group's
// blank inside: within its frame, below its caption and clear of its
// items (box and text). A window puts a control there to show it in the
// group, as if the group held it; it hides nothing of the group.
bool OnBlankOfGroup(TControl* group, const TControl* over)
{
    auto* g = dynamic_cast<TGroupBox*>(group);
    if (!g) return false;
    const TWinControl* parent = group->Parent();
    int groupAt = -1, overAt = -1;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        if (parent->Controls(i) == group) groupAt = i;
        if (parent->Controls(i) == over) overAt = i;
    }
    if (overAt < groupAt) return false;
    const QPoint at(group->Left(), group->Top());
    const int captionHeight = QFontMetrics(g->Font()->ToQFont()).height();
    const QRect inside = QRect(at, QSize(group->Width(), group->Height())).adjusted(1, captionHeight, -1, -1);
    const QRect covered = Covered(over);
    if (!inside.contains(covered)) return false;
    for (const Caption& cap : CaptionsOf(group))
        if (covered.intersects(Drawn(cap).translated(at))) return false;
    if (QWidget* w = group->Widget())
        for (QRadioButton* item : w->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
            if (item->isHidden()) continue;
            const QStyleOptionButton opt = ButtonOption(item, item->text());
            const QRect box = item->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, item);
            if (covered.intersects(box.translated(item->geometry().topLeft() + at))) return false;
        }
    return true;
}

void WalkOverlaps(TWinControl* parent, const std::vector<AllowedOverlap>& allowed, std::vector<std::string>& findings)
{
    std::vector<TControl*> shown;
    for (int i = 0; i < parent->ControlCount(); ++i)
        if (parent->Controls(i)->Visible()) shown.push_back(parent->Controls(i));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            TControl* a = shown[i];
            TControl* b = shown[j];
            // A bevel frames the controls it groups from beneath them.
            if (dynamic_cast<TBevel*>(a) || dynamic_cast<TBevel*>(b)) continue;
            const QRect shared = Covered(a) & Covered(b);
            const int w = shared.width(), h = shared.height();
            // One line in common is two frames drawn on one line, as
            // windows lay controls edge to edge; nothing of either is hidden.
            if (w <= 1 || h <= 1 || Allowed(a, b, allowed)) continue;
            if (OnBlankOfGroup(a, b) || OnBlankOfGroup(b, a)) continue;
            std::ostringstream out;
            out << Describe(a) << " and " << Named(b) << " overlap by " << w << "x" << h;
            findings.push_back(out.str());
        }
    }
    for (TControl* c : shown)
        if (auto* wc = dynamic_cast<TWinControl*>(c)) WalkOverlaps(wc, allowed, findings);
}

}  // namespace

std::string Describe(const TControl* control)
{
    std::vector<const TControl*> chain;
    for (const TControl* c = control; c; c = c->Parent()) chain.push_back(c);
    std::string s;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!s.empty()) s += " > ";
        s += Named(*it);
    }
    return s;
}

std::vector<std::string> CutCaptions(TWinControl* root)
{
    std::vector<std::string> findings;
    if (root) WalkCaptions(root, findings);
    return findings;
}

std::vector<std::string> OverlappingSiblings(TWinControl* root, const std::vector<AllowedOverlap>& allowed)
{
    std::vector<std::string> findings;
    if (root) WalkOverlaps(root, allowed, findings);
    return findings;
}

}  // namespace layout
