/*
 * Finds where each form's controls lie on its window and reports every part of a control that a
 * window stacked higher covers. FormControls gathers the visible menu entries and the visible
 * client-area controls, and StatusPanels splits a status bar into its panels. CoveredControls
 * compares each window with every window above it. Report turns each non-empty overlap into one
 * line naming both windows and the rectangles. The caller must move the controls into the frames'
 * screen coordinates before calling CoveredControls.
 */
#include "support/WindowCover.h"

#include <QFontMetrics>
#include <QMenuBar>
#include <algorithm>
#include <sstream>

#include "platform/vcl/Vcl.h"
#include "support/LayoutChecks.h"

namespace layout {

namespace {

// Formats a rectangle as "W x H at X, Y", the order the findings use.
std::string Text(const QRect& r)
{
    std::ostringstream out;
    out << r.width() << " x " << r.height() << " at " << r.x() << ", " << r.y();
    return out.str();
}

// Adds one finding per control of `lower` that `upper`'s frame overlaps. The reported area is the
// intersection: a frame 100 x 50 at 0, 0 over a button 40 x 20 at 80, 10 reports 20 x 20 at 80,
// 10.
void Report(const WindowOnScreen& upper, const WindowOnScreen& lower, std::vector<std::string>& findings)
{
    for (const ControlArea& c : lower.controls) {
        const QRect shared = upper.frame & c.rect;
        if (shared.isEmpty())
            continue;
        std::ostringstream out;
        out << upper.name << " (frame " << Text(upper.frame) << ") covers " << Text(shared) << " of " << lower.name
            << "'s " << c.what << " (" << Text(c.rect) << ")";
        findings.push_back(out.str());
    }
}

// What a status bar shows: its panels, the last (which the bar runs to
// its right edge) as far as its text reaches; past that the bar is blank.
std::vector<ControlArea> StatusPanels(const TStatusBar* constBar, const QRect& at)
{
    // (The form layer hands out fonts and panels through non-const calls.)
    auto* bar = const_cast<TStatusBar*>(constBar);
    const QFontMetrics fm(bar->Font()->ToQFont());
    const auto textWidth = [&](const String& text) {
        // Pads the text's advance by 3 px on each side plus 2, so a 50 px text gives 58.
        return 3 + fm.horizontalAdvance(QString::fromStdString(text)) + 3 + 2;
    };
    std::vector<ControlArea> out;
    TStatusPanels* panels = bar->Panels();
    // A simple bar, or one with no panels, shows only its simple text, cut to the bar's width.
    if (bar->SimplePanel() || panels->Count() == 0) {
        out.push_back({Describe(bar), QRect(at.topLeft(), QSize(std::min(at.width(), textWidth(bar->SimpleText())),
                                                                 at.height()))});
        return out;
    }
    int x = 0;
    for (int i = 0; i < panels->Count(); ++i) {
        const TStatusPanel* panel = panels->Items(i);
        const bool last = i == panels->Count() - 1;
        // Only the last panel grows to fit its text; earlier panels keep their set width. A panel
        // pushed past the bar's right edge is cut away by the intersection with `at`.
        const int width = last ? std::max(panel->Width(), textWidth(panel->Text())) : panel->Width();
        const QRect r = QRect(at.x() + x, at.y(), width, at.height()) & at;
        if (!r.isEmpty())
            out.push_back({Describe(bar) + " panel " + std::to_string(i) + " \"" + panel->Text() + "\"", r});
        x += width;
    }
    return out;
}

}  // namespace

std::vector<ControlArea> FormControls(const TForm* form, const std::vector<const TControl*>& floatOver)
{
    std::vector<ControlArea> out;
    // The menu bar: what it offers are its entries; the rest of the bar is
    // blank.
    if (form->MenuHeight() > 0 && form->WindowWidget()) {
        if (const auto* bar = form->WindowWidget()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (QAction* entry : bar->actions()) {
                if (!entry->isVisible())
                    continue;
                // actionGeometry is relative to the bar, so adding the bar's position gives the
                // window's coordinates.
                const QRect r = bar->actionGeometry(entry).translated(bar->pos());
                if (!r.isEmpty())
                    out.push_back({"menu entry \"" + entry->text().toStdString() + "\"", r});
            }
        }
    }
    // The controls as far as the client area shows them.
    const QRect client(form->BorderWidth(), form->MenuHeight() + form->BorderWidth(), form->ClientWidth(),
                       form->ClientHeight());
    for (int i = 0; i < form->ControlCount(); ++i) {
        const TControl* c = form->Controls(i);
        if (!c->Visible() || dynamic_cast<const TBevel*>(c) ||
            std::find(floatOver.begin(), floatOver.end(), c) != floatOver.end())
            continue;
        // Control positions are relative to the client area, which starts below the menu and
        // inside the border. The intersection drops what the client area hides.
        const QRect r = QRect(c->Left(), c->Top(), c->Width(), c->Height()).translated(client.topLeft()) & client;
        if (r.isEmpty())
            continue;
        if (const auto* bar = dynamic_cast<const TStatusBar*>(c)) {
            for (const ControlArea& panel : StatusPanels(bar, r))
                out.push_back(panel);
            continue;
        }
        out.push_back({Describe(c), r});
    }
    return out;
}

std::vector<std::string> CoveredControls(const std::vector<WindowOnScreen>& windows)
{
    std::vector<std::string> findings;
    // Visits every pair once: for windows A, B, C, lowest first, it checks B over A, C over A and
    // C over B.
    for (std::size_t lower = 0; lower < windows.size(); ++lower)
        for (std::size_t upper = lower + 1; upper < windows.size(); ++upper)
            Report(windows[upper], windows[lower], findings);
    return findings;
}

}  // namespace layout
