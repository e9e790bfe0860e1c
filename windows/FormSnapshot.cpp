/*
 * Records a window's whole control tree in one pass and later writes back only the properties that
 * have changed. The constructor walks the tree breadth-first from the window and stores one
 * Control record per control, filling the optional fields only for the kinds of control that carry
 * them. Restore goes through the records three times: ticks, lists and radio choices first, then
 * sliders, then, from the last record back to the window, limits, bounds, visibility, enabled
 * state, caption and colours. Limits and SliderState each pair a read, Of, with a write, PutOn.
 */
#include "windows/FormSnapshot.h"

#include <optional>

#include "platform/vcl/Vcl.h"

namespace {

struct Limits {
    int minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    bool operator==(const Limits&) const = default;

    static Limits Of(TControl* c)
    {
        TSizeConstraints* k = c->Constraints();
        return {k->MinWidth(), k->MaxWidth(), k->MinHeight(), k->MaxHeight()};
    }
    void PutOn(TControl* c) const
    {
        TSizeConstraints* k = c->Constraints();
        // Limits off first: a new minimum must not meet an old maximum.
        k->SetMinWidth(0);
        k->SetMaxWidth(0);
        k->SetMinHeight(0);
        k->SetMaxHeight(0);
        // Maximums go back before minimums, each onto a control whose limits are all cleared.
        k->SetMaxWidth(maxWidth);
        k->SetMaxHeight(maxHeight);
        k->SetMinWidth(minWidth);
        k->SetMinHeight(minHeight);
    }
};

struct SliderState {
    int digitalFrom = 0, digitalTo = 0;
    double valueFrom = 0, valueTo = 0, value = 0;
    int scaleSteps = 0;
    String scaleFormat;
    TColor bevelOuter{}, trench{}, scale{}, scaleFont{}, pointer{}, focus{}, nonFocus{};

    static SliderState Of(const TAbVSlider* s)
    {
        return {s->DigitalFrom(),     s->DigitalTo(),  s->ValueFrom(),  s->ValueTo(),
                s->Value(),           s->ScaleSteps(), s->ScaleFormat(), s->BevelOuterColor(),
                s->TrenchColor(),     s->ScaleColor(), s->ScaleFontColor(), s->PointerColor(),
                s->FocusColor(),      s->NonFocusColor()};
    }
    void PutOn(TAbVSlider* s) const
    {
        // The range goes back before the value, so the value is set into the range it was taken
        // from.
        s->SetDigitalFrom(digitalFrom);
        s->SetDigitalTo(digitalTo);
        s->SetValueFrom(valueFrom);
        s->SetValueTo(valueTo);
        // Once onto its step, then exactly: within its step the slider keeps
        // a value as set.
        s->SetValue(value);
        s->SetValue(value);
        // Scale and colours are written only when they differ, so an unchanged slider gets no
        // setter call for them.
        if (s->ScaleSteps() != scaleSteps)
            s->SetScaleSteps(scaleSteps);
        if (s->ScaleFormat() != scaleFormat)
            s->SetScaleFormat(scaleFormat);
        if (s->BevelOuterColor() != bevelOuter)
            s->SetBevelOuterColor(bevelOuter);
        if (s->TrenchColor() != trench)
            s->SetTrenchColor(trench);
        if (s->ScaleColor() != scale)
            s->SetScaleColor(scale);
        if (s->ScaleFontColor() != scaleFont)
            s->SetScaleFontColor(scaleFont);
        if (s->PointerColor() != pointer)
            s->SetPointerColor(pointer);
        if (s->FocusColor() != focus)
            s->SetFocusColor(focus);
        if (s->NonFocusColor() != nonFocus)
            s->SetNonFocusColor(nonFocus);
    }
};

// The lines of a list in order, used both to record the items and to compare them on the way back.
std::vector<String> ItemsOf(TStrings* items)
{
    std::vector<String> out;
    for (int i = 0; i < items->Count(); ++i)
        out.push_back(items->Strings(i));
    return out;
}

// Edit boxes and lists carry their text as their caption: putting it back
// would run their change handlers.
bool CaptionIsText(TControl* c)
{
    return dynamic_cast<TEdit*>(c) || dynamic_cast<TMemo*>(c) || dynamic_cast<TComboBox*>(c);
}

}  // namespace

struct FormSnapshot::Control {
    // Not owned; the control must still exist when Restore runs.
    TControl* control = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = false, enabled = false;
    // Left empty for edit boxes, memos and combo boxes, whose caption is their text.
    std::optional<String> caption;
    TColor colour{}, fontColour{};
    Limits limits;
    std::optional<bool> checked;
    std::optional<std::vector<String>> items;  // a list's
    std::optional<int> index;                  // a list's or radio group's choice
    std::optional<SliderState> slider;
};

FormSnapshot::FormSnapshot(TForm* form) : form_(form)
{
    // With no window the snapshot stays empty, and Restore then does nothing.
    if (!form_)
        return;
    // A queue kept in a vector: taking from the front and appending children at the back visits
    // the window and then each level in turn, so parents always come before their children.
    std::vector<TControl*> pending{form_};
    while (!pending.empty()) {
        TControl* c = pending.front();
        pending.erase(pending.begin());
        Control s;
        s.control = c;
        s.left = c->Left();
        s.top = c->Top();
        s.width = c->Width();
        s.height = c->Height();
        s.visible = c->Visible();
        s.enabled = c->Enabled();
        if (!CaptionIsText(c))
            s.caption = c->Caption();
        s.colour = c->Color();
        s.fontColour = c->Font()->Color();
        s.limits = Limits::Of(c);
        if (auto* box = dynamic_cast<TCheckBox*>(c))
            s.checked = box->Checked();
        // A combo box records both its items and its choice; a radio group records only its
        // choice.
        if (auto* list = dynamic_cast<TComboBox*>(c)) {
            s.items = ItemsOf(list->Items());
            s.index = list->ItemIndex();
        }
        if (auto* group = dynamic_cast<TRadioGroup*>(c))
            s.index = group->ItemIndex();
        if (auto* slider = dynamic_cast<TAbVSlider*>(c))
            s.slider = SliderState::Of(slider);
        controls_.push_back(std::move(s));
        // The window and every container add their children, while other controls end their
        // branch.
        if (auto* parent = dynamic_cast<TWinControl*>(c))
            for (int i = 0; i < parent->ControlCount(); ++i)
                pending.push_back(parent->Controls(i));
    }
}

// Defined here, where Control is a complete type, because destroying or moving the vector of
// Control needs the full type.
FormSnapshot::~FormSnapshot() = default;
FormSnapshot::FormSnapshot(FormSnapshot&&) noexcept = default;
FormSnapshot& FormSnapshot::operator=(FormSnapshot&&) noexcept = default;

void FormSnapshot::Restore() const
{
    // Ticks and choices first: their handlers may move ranges and colours,
    // which the steps after them put back.
    for (const Control& s : controls_) {
        // A tick is written only if it was recorded and now differs, so its handler runs only for
        // a changed box.
        if (auto* box = dynamic_cast<TCheckBox*>(s.control); box && s.checked && box->Checked() != *s.checked)
            box->SetChecked(*s.checked);
        if (auto* list = dynamic_cast<TComboBox*>(s.control)) {
            // The items are replaced as a whole, and only when they differ; this comes before the
            // choice, so the index refers to the recorded items.
            if (s.items && ItemsOf(list->Items()) != *s.items) {
                list->Items()->Clear();
                for (const String& item : *s.items)
                    list->Items()->Add(item);
            }
            if (s.index && list->ItemIndex() != *s.index)
                list->SetItemIndex(*s.index);
        }
        if (auto* group = dynamic_cast<TRadioGroup*>(s.control); group && s.index && group->ItemIndex() != *s.index)
            group->SetItemIndex(*s.index);
    }
    // Sliders follow the ticks and choices, whose handlers may have moved their range or value.
    for (const Control& s : controls_)
        if (auto* slider = dynamic_cast<TAbVSlider*>(s.control); slider && s.slider)
            s.slider->PutOn(slider);
    // The controls inside before the window, so that the window's own size
    // comes last.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        const Control& s = *it;
        TControl* c = s.control;
        // Limits go back before bounds, so SetBounds is not held to the limits the change left
        // behind.
        if (Limits::Of(c) != s.limits)
            s.limits.PutOn(c);
        if (c->Left() != s.left || c->Top() != s.top || c->Width() != s.width || c->Height() != s.height)
            c->SetBounds(s.left, s.top, s.width, s.height);
        // The window's own visibility is left as it is.
        if (c != form_ && c->Visible() != s.visible)
            c->SetVisible(s.visible);
        if (c->Enabled() != s.enabled)
            c->SetEnabled(s.enabled);
        if (s.caption && c->Caption() != *s.caption)
            c->SetCaption(*s.caption);
        if (c->Color() != s.colour)
            c->SetColor(s.colour);
        if (c->Font()->Color() != s.fontColour)
            c->Font()->SetColor(s.fontColour);
    }
}
