/*
 * Implements component ownership and the string list. A component joins its owner's list when
 * built and leaves it when destroyed. An owner's destructor first marks it destroying, then
 * deletes what it owns, newest first, then leaves its own owner. The loading state is read up the
 * owner chain, so one flag on a window covers everything beneath it. TStrings reports each change
 * through OnChanged, and BeginUpdate and EndUpdate merge the changes between them into one "all
 * changed" report.
 */
#include "platform/vcl/Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Set before the owned components go, so IsDestroying is already true if their destructors
    // call back into this one.
    destroying_ = true;
    DestroyComponents();
    // When DestroyComponents deletes this component, owner_ is already null, so it does not search
    // the owner's list.
    if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= int(components_.size())) throw Exception("List index out of bounds");
    return components_[std::size_t(index)];
}

TComponent* TComponent::FindComponent(const String& name) const
{
    // Exact comparison; the first match wins.
    for (auto* c : components_)
        if (c->name_ == name) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component)
{
    // A component already owned here is not added again, so it never appears twice.
    if (!component || component->owner_ == this) return;
    if (component->owner_) component->owner_->RemoveComponent(component);
    component->owner_ = this;
    components_.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component)
{
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it == components_.end()) return;
    components_.erase(it);
    component->owner_ = nullptr;
}

void TComponent::DestroyComponents()
{
    // The newest first; each destructor takes itself off the list.
    while (!components_.empty()) {
        // Popping it and nulling owner_ before delete keeps its destructor from searching this
        // list. The loop re-checks emptiness, so entries its destructor removes are not visited
        // again.
        TComponent* c = components_.back();
        components_.pop_back();
        c->owner_ = nullptr;
        delete c;
    }
}

TComponentState TComponent::ComponentState() const
{
    TComponentState s;
    // The nearest loading owner on the chain is enough to report csLoading.
    for (const TComponent* c = this; c; c = c->owner_) {
        if (c->loading_) {
            s << csLoading;
            break;
        }
    }
    if (destroying_) s << csDestroying;
    return s;
}

void TComponent::Loaded()
{
    // Owned components inherit csLoading through the chain, so clearing the flag where it was set
    // ends the state for them too.
    loading_ = false;
}

void TComponent::SetLoadingFlag(bool on)
{
    loading_ = on;
}

// ---------------------------------------------------------------- TStrings

String TStrings::Strings(int index) const
{
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return items_[std::size_t(index)];
}

void TStrings::SetStrings(int index, const String& s)
{
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    items_[std::size_t(index)] = s;
    Notify(1, index);
}

int TStrings::Add(const String& s)
{
    items_.push_back(s);
    const int index = Count() - 1;
    Notify(0, index);
    return index;
}

void TStrings::Insert(int index, const String& s)
{
    if (index < 0 || index > Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, s);
    // An insert at the end counts as an add; anywhere else later indexes shift, so it reports "all
    // changed".
    Notify(index == Count() - 1 ? 0 : 1, index);
}

void TStrings::Delete(int index)
{
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    items_.erase(items_.begin() + index);
    Notify(1, index);
}

void TStrings::Clear()
{
    // An empty list stays silent.
    if (items_.empty()) return;
    items_.clear();
    Notify(1, 0);
}

int TStrings::IndexOf(const String& s) const
{
    // The class library compares case-insensitively.
    auto lower = [](String v) {
        // Only ASCII letters are folded.
        for (auto& ch : v)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        return v;
    };
    const String ls = lower(s);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (lower(items_[i]) == ls) return int(i);
    return -1;
}

void TStrings::Assign(const TStrings* source)
{
    // Assigning a list to itself changes nothing and reports nothing.
    if (!source || source == this) return;
    items_ = source->items_;
    Notify(1, 0);
}

void TStrings::AddStrings(const TStrings* source)
{
    if (!source) return;
    // The copy lets a list add itself without looping over a vector it is growing.
    const auto copy = source->items_;
    BeginUpdate();
    for (const auto& s : copy) Add(s);
    EndUpdate();
}

String TStrings::Text() const
{
    String out;
    for (const auto& s : items_) {
        out += s;
        out += "\r\n";
    }
    return out;
}

void TStrings::SetText(const String& text)
{
    items_.clear();
    String line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            items_.push_back(line);
            line.clear();
            // CR LF counts as a single break: "a\r\nb\n\nc" gives a, b, an empty line and c.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A final line without a break is kept, and a trailing break adds no empty item, so text from
    // Text() comes back with the same lines.
    if (!line.empty()) items_.push_back(line);
    Notify(1, 0);
}

void TStrings::BeginUpdate()
{
    ++updating_;
}

void TStrings::EndUpdate()
{
    // Only the outermost EndUpdate reports, and only if something changed while updating.
    // Unmatched calls are ignored.
    if (updating_ > 0 && --updating_ == 0 && pending_) {
        pending_ = false;
        if (OnChanged) OnChanged(1, 0);
    }
}

void TStrings::Notify(int kind, int index)
{
    if (updating_) {
        pending_ = true;
        return;
    }
    if (OnChanged) OnChanged(kind, index);
}
