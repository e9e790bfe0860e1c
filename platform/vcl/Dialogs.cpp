/*
 * Implements the message boxes and file dialogs with Qt, routing each one through vcl::ModalSeam.
 * Every entry point fills a ModalRequest that describes the box and hands the seam a lambda that
 * builds and runs the matching QMessageBox or QFileDialog; the entry point then uses the answer
 * the seam returns. RealBox turns Windows MB_ flag bits into a Qt icon and standard buttons, and
 * maps the pressed button back to an ID value. RunDialog loops: it completes a typed name with a
 * directory and an extension, asks the overwrite question through the seam, and reopens the dialog
 * whenever that question is not answered Yes.
 */
#include "platform/vcl/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <sys/stat.h>

#include "platform/vcl/Forms.h"
#include "platform/vcl/Internal.h"

namespace {

// Converts with fromStdString, so the String's bytes are read as UTF-8.
QString Q(const String& s)
{
    return QString::fromStdString(s);
}

// Caption for boxes that have none of their own: the application's title, or an empty String while
// no Application object exists.
String AppTitle()
{
    return Application ? Application->Title() : String();
}

// A real box with the Windows button sets; returns the Windows result.
int RealBox(const String& text, const String& caption, UINT flags)
{
    // The icon comes from bits 4 to 7 of the flags (mask 0xF0); any value other than the four
    // listed leaves the box without an icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONASTERISK:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox box(icon, Q(caption), Q(text));
    box.setWindowModality(Qt::ApplicationModal);
    vcl::detail::GiveModalOwner(&box);
    // Pairs each Qt button with the Windows ID it returns; the order matters because the
    // default-button bits index into this list.
    struct B {
        QMessageBox::StandardButton b;
        int id;
    };
    std::vector<B> buttons;
    // The low four bits choose the button set; MB_OK and any unknown value get a single OK button.
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (auto& b : buttons) set |= b.b;
    box.setStandardButtons(set);
    // Bits 8 to 11 choose the default button by position: MB_DEFBUTTON2 (0x100) gives def 1, the
    // second entry, for example No in MB_YESNO; a position past the last button leaves the default
    // to Qt.
    const int def = (flags >> 8) & 0xF;
    if (def < int(buttons.size())) box.setDefaultButton(buttons[std::size_t(def)].b);
    // exec returns the StandardButton that was pressed, and it is matched back against the pairs
    // to find its ID.
    const int r = box.exec();
    for (auto& b : buttons)
        if (r == b.b) return b.id;
    return IDCANCEL;  // the close box
}

// True only when stat succeeds and the path is a regular file; a directory or a missing path gives
// false.
bool FileExists(const String& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The request records the kind, the caption, the text and MB_OK; the real box gets the same
// caption and text, and the button's value is dropped.
void ShowMessage(const String& text)
{
    vcl::ModalRequest r;
    r.kind = vcl::ModalKind::Message;
    r.caption = AppTitle();
    r.text = text;
    r.flags = MB_OK;
    vcl::ModalSeam::Request(r, [&] { return vcl::ModalAnswer::Button(RealBox(text, r.caption, MB_OK)); });
}

// The caption comes from a fixed table indexed by the dialog type, or from the application title
// for mtCustom; the request's flags carry the button set's bits, and the help context is not used.
int MessageDlg(const String& text, TMsgDlgType type, TMsgDlgButtons buttons, int)
{
    vcl::ModalRequest r;
    r.kind = vcl::ModalKind::MessageDlg;
    // Indexed in TMsgDlgType order; the empty last entry lines up with mtCustom, which takes the
    // application title instead.
    static const char* captions[] = {"Warning", "Error", "Information", "Confirm", ""};
    r.caption = type == mtCustom ? AppTitle() : String(captions[type]);
    r.text = text;
    r.flags = buttons.Bits();
    const auto a = vcl::ModalSeam::Request(r, [&] {
        QMessageBox::Icon icon = type == mtWarning       ? QMessageBox::Warning
                                 : type == mtError        ? QMessageBox::Critical
                                 : type == mtInformation  ? QMessageBox::Information
                                 : type == mtConfirmation ? QMessageBox::Question
                                                          : QMessageBox::NoIcon;
        QMessageBox box(icon, Q(r.caption), Q(text));
        box.setWindowModality(Qt::ApplicationModal);
        vcl::detail::GiveModalOwner(&box);
        struct B {
            TMsgDlgBtn b;
            QMessageBox::StandardButton q;
            int mr;
        };
        // Maps each button the set may hold to a Qt button and a modal result; only the entries
        // the set contains are shown.
        const B all[] = {{mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
                         {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
                         {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
                         {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
                         {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll}};
        QMessageBox::StandardButtons set;
        for (const auto& b : all)
            if (buttons.Contains(b.b)) set |= b.q;
        // An empty set, or one holding only mbHelp (which has no entry in the table), still gets
        // an OK button.
        if (!set) set = QMessageBox::Ok;
        box.setStandardButtons(set);
        const int res = box.exec();
        // The pressed Qt button maps back only through entries the caller asked for, and the first
        // match wins; for example, YesToAll pressed with mbYesToAll in the set gives mrYesToAll.
        for (const auto& b : all)
            if (res == b.q && buttons.Contains(b.b)) return vcl::ModalAnswer::Button(b.mr);
        // Any other result, such as the close box, gives mrCancel, except the fallback OK, which
        // gives mrOk.
        return vcl::ModalAnswer::Button(res == QMessageBox::Ok ? mrOk : mrCancel);
    });
    return a.result;
}

// A null text becomes empty and a null caption becomes "Error"; the owner window is not used, and
// the full flags go to both the request and RealBox.
int MessageBoxA(HWND, const char* text, const char* caption, UINT flags)
{
    vcl::ModalRequest r;
    r.kind = vcl::ModalKind::MessageBox;
    r.caption = caption ? caption : "Error";
    r.text = text ? text : "";
    r.flags = flags;
    const auto a = vcl::ModalSeam::Request(r, [&] { return vcl::ModalAnswer::Button(RealBox(r.text, r.caption, flags)); });
    return a.result;
}

// Always an OK/Cancel box with the given title; the result is the answer's button value.
int vcl::ShowLibraryDialog(const String& title, const String& text)
{
    vcl::ModalRequest r;
    r.kind = vcl::ModalKind::LibraryDialog;
    r.caption = title;
    r.text = text;
    r.flags = MB_OKCANCEL;
    return vcl::ModalSeam::Request(r, [&] { return vcl::ModalAnswer::Button(RealBox(text, title, MB_OKCANCEL)); }).result;
}

// ---------------------------------------------------------------- file dialogs

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

TSaveDialog::TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}

namespace {
// "desc|*.tif|desc|*.bmp" as its fields: the name of type n (from 1) is
// field 2n - 2, its patterns field 2n - 1.
std::vector<String> FilterFields(const String& filter)
{
    // Splits at every '|' and keeps empty fields, so an empty filter gives one empty field and a
    // trailing '|' gives an empty last field.
    std::vector<String> parts;
    String cur;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field has no '|' after it, so it is added here.
    parts.push_back(cur);
    return parts;
}
}  // namespace

// Takes each even-numbered field as a name while a pattern field follows it, so an unpaired last
// name is dropped; "Tiff|*.tif|Bitmap|*.bmp" gives Tiff and Bitmap.
std::vector<String> TOpenDialog::FilterNames() const
{
    const std::vector<String> parts = FilterFields(filter_);
    std::vector<String> names;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) names.push_back(parts[i]);
    return names;
}

// Reads the pattern field of type index, keeps the first pattern before any ';', and returns the
// part from its last '.' unless that part holds a wildcard. "*.tif;*.tiff" gives ".tif"; "*.*" or
// "*" gives an empty String, as does an index below 1 or past the last type.
String TOpenDialog::FilterExtension(int index) const
{
    const std::vector<String> parts = FilterFields(filter_);
    const std::size_t k = std::size_t(2 * index - 1);
    if (index < 1 || k >= parts.size()) return String();
    String pattern = parts[k];
    const auto semi = pattern.find(';');
    if (semi != String::npos) pattern = pattern.substr(0, semi);
    const auto dot = pattern.rfind('.');
    if (dot == String::npos) return String();
    const String ext = pattern.substr(dot);
    if (ext.find('*') != String::npos || ext.find('?') != String::npos) return String();
    return ext;
}

bool TOpenDialog::Execute()
{
    return RunDialog(false);
}

bool TSaveDialog::Execute()
{
    return RunDialog(true);
}

// Repeats only when the overwrite question gets an answer other than Yes; fileName_ and
// filterIndex_ change only when a name is finally accepted.
bool TOpenDialog::RunDialog(bool save)
{
    for (;;) {
        vcl::ModalRequest r;
        r.kind = save ? vcl::ModalKind::SaveDialog : vcl::ModalKind::OpenDialog;
        r.caption = title_;
        r.fileName = fileName_;
        r.initialDir = initialDir_;
        r.filter = filter_;
        r.filterIndex = filterIndex_;
        // The seam receives the filter both raw and as the list of type names.
        r.filterNames = FilterNames();
        const auto a = vcl::ModalSeam::Request(r, [&] {
            QFileDialog dlg(nullptr, Q(title_), Q(initialDir_));
            dlg.setWindowModality(Qt::ApplicationModal);
            vcl::detail::GiveModalOwner(&dlg);
            dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            dlg.setOption(QFileDialog::DontConfirmOverwrite, true);  // asked below, through the seam
            dlg.setOption(QFileDialog::DontUseNativeDialog, true);
            // Qt takes a type's patterns from its text, "name (patterns)";
            // the operator reads only the name, as the filter gives it.
            dlg.setOption(QFileDialog::HideNameFilterDetails, true);
            // Each type becomes "name (patterns)" with ';' turned into spaces, the form Qt parses:
            // "Tiff|*.tif;*.tiff" becomes "Tiff (*.tif *.tiff)".
            QStringList filters;
            const std::vector<String> parts = FilterFields(filter_);
            for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
                String pat = parts[i + 1];
                for (auto& ch : pat)
                    if (ch == ';') ch = ' ';
                filters << Q(parts[i] + " (" + pat + ")");
            }
            if (!filters.isEmpty()) {
                dlg.setNameFilters(filters);
                // FilterIndex counts from 1; an index outside the list leaves the choice of filter
                // to Qt.
                if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dlg.selectNameFilter(filters[filterIndex_ - 1]);
            }
            if (!fileName_.empty()) dlg.selectFile(Q(fileName_));
            // A rejected dialog, or one with no selected file, counts as a cancel.
            if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return vcl::ModalAnswer::Cancel();
            // indexOf gives -1 for a filter not in the list, which makes fi 0, and then the
            // current filterIndex_ is kept.
            const int fi = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
            return vcl::ModalAnswer::File(dlg.selectedFiles().front().toStdString(), fi > 0 ? fi : filterIndex_);
        });
        // A cancel, an IDCANCEL result or an empty name all make Execute return false.
        if (a.cancel || a.result == IDCANCEL || a.fileName.empty()) return false;
        String name = a.fileName;
        const int fi = a.filterIndex > 0 ? a.filterIndex : filterIndex_;
        // A relative name is joined to InitialDir with exactly one '/': "a.tif" in "/data" gives
        // "/data/a.tif".
        if (!name.empty() && name.front() != '/' && !initialDir_.empty()) {
            name = initialDir_ + (initialDir_.back() == '/' ? "" : "/") + name;
        }
        if (save) {
            // A name typed without an extension gets the chosen filter's.
            const auto slash = name.rfind('/');
            const String base = slash == String::npos ? name : name.substr(slash + 1);
            // Only the last path part is checked, so a dot in a directory name does not count.
            // "scan" with filter extension ".tif" becomes "scan.tif"; with no usable filter
            // extension and DefaultExt "bmp" it becomes "scan.bmp".
            if (!base.empty() && base.find('.') == String::npos) {
                String ext = FilterExtension(fi);
                if (ext.empty() && !defaultExt_.empty()) ext = "." + defaultExt_;
                name += ext;
            }
            // The question is asked only with ofOverwritePrompt set, and only when the completed
            // name is an existing regular file.
            if (options_.Contains(ofOverwritePrompt) && FileExists(name)) {
                const auto s2 = name.rfind('/');
                vcl::ModalRequest q;
                q.kind = vcl::ModalKind::OverwritePrompt;
                q.caption = title_.empty() ? String("Confirm Save As") : title_;
                // The text shows only the file part of the path.
                q.text = (s2 == String::npos ? name : name.substr(s2 + 1)) + " already exists.\nDo you want to replace it?";
                q.flags = MB_YESNO | MB_ICONWARNING;
                q.fileName = name;
                const auto yes = vcl::ModalSeam::Request(
                    q, [&] { return vcl::ModalAnswer::Button(RealBox(q.text, q.caption, q.flags)); });
                // A cancel from the seam abandons the save; any button other than Yes reopens the
                // dialog with the unchanged fileName_ and filterIndex_.
                if (yes.cancel) return false;
                if (yes.result != IDYES) continue;  // back to the dialog
            }
        }
        fileName_ = name;
        filterIndex_ = fi;
        return true;
    }
}
