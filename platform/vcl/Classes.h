#pragma once
// Components with owners, and string lists.
#include <vector>

#include "platform/vcl/System.h"

enum TComponentStateFlag { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateFlag>;

// A component belongs to its owner, which destroys what it owns in its own
// destructor, the newest first. Destroying a component earlier removes it
// from its owner.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int index) const;
    TComponent* FindComponent(const String& name) const;
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    // Destroys every owned component, the newest first.
    void DestroyComponents();

    String Name() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    // csLoading while the window that owns it is being built by the
    // application's CreateForm (its "streamed" layout); events that code
    // changes would fire stay silent then. csDestroying while destroyed.
    TComponentState ComponentState() const;
    // Ends the loading state of this component and all it owns.
    virtual void Loaded();

protected:
    void SetLoadingFlag(bool on);
    bool IsDestroying() const { return destroying_; }
    void BeginDestroy() { destroying_ = true; }

private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    String name_;
    int tag_ = 0;
    bool loading_ = false;
    bool destroying_ = false;
};

// A list of strings; controls that show one keep their widget in step.
class TStrings : public TObject {
public:
    TStrings() = default;

    int Count() const { return int(items_.size()); }
    String Strings(int index) const;  // out of range: throws Exception
    void SetStrings(int index, const String& s);
    String operator[](int index) const { return Strings(index); }
    int Add(const String& s);
    void Insert(int index, const String& s);
    void Delete(int index);
    void Clear();
    int IndexOf(const String& s) const;
    void Assign(const TStrings* source);
    void AddStrings(const TStrings* source);
    // Lines joined with CR LF (each followed by one); setting splits at
    // CR LF, LF or CR.
    String Text() const;
    void SetText(const String& text);
    void BeginUpdate();
    void EndUpdate();
    const std::vector<String>& Items() const { return items_; }

    // Layer use: what changed. kind: 0 added at index, 1 all changed.
    std::function<void(int kind, int index)> OnChanged;

private:
    void Notify(int kind, int index);
    std::vector<String> items_;
    int updating_ = 0;
    bool pending_ = false;
};
