/*
 * Four read-only edits take their text from three on-screen keyboards, which share one callback
 * and are bound to one edit at a time. SelectField moves that binding together with the highlight
 * and the focus, while eventFilter rebinds the keys when an edit gains focus and rearranges them
 * when their panel is resized. Texts go in through SetCustomer and come out through getters that
 * read the edits directly. The constructor builds the keyboards after the edits, so code that can
 * run earlier has to cope with null keyboards.
 */
#include "screens/customers/form_select_customer2.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/screen_fit.h"

namespace {

// The colours mark the current edit, so SelectField has to swap both styles whenever current_
// changes.
const char kInactive[] = "QLineEdit { background: black; color: lime; }";
// The current edit takes the window's own colours.
const char kActive[] = "QLineEdit { background: palette(base); color: palette(text); }";

}  // namespace

TFormSelectCustomer2::TFormSelectCustomer2(QWidget* owner, TRegimLayoutSource* layouts) : QDialog(owner) {
    setWindowTitle(CustomerUi("Pirc\xE7js"));
    KeepMaximised(*this);

    auto* info = new QWidget(this);
    info->setObjectName("PanelCustomernfo");
    auto* grid = new QGridLayout(info);
    const char* const labels[] = {"Kods", "Nosaukums", "Adrese", "Re\xEC.Nr"};
    // The labels, edits_ and the Text pointers below share one order, from 0 for the code to 3 for
    // the registration number. current_ indexes the same vector, so a field inserted here shifts
    // what the up and down keys reach and which edit is current first.
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QLineEdit(info);
        edit->setReadOnly(true);   // typed only through the on-screen keys
        edit->setStyleSheet(kInactive);
        // Installed while the keyboards are still null, which is why eventFilter and BindKeyboards
        // test them before use.
        edit->installEventFilter(this);
        grid->addWidget(new QLabel(CustomerUi(labels[i]), info), i, 0);
        grid->addWidget(edit, i, 1);
        edits_.push_back(edit);
    }
    TextCode = edits_[0];
    TextName = edits_[1];
    TextAddress = edits_[2];
    TextRegNum = edits_[3];

    PanelFuncKeyboard = new QWidget(this);
    PanelDigitKeyboard = new QWidget(this);
    PanelDigitKeyboard->setStyleSheet("background: black;");
    PanelCharKeyboard = new QWidget(this);
    // The keyboards side by side along the bottom, each as large as its keys
    // need (the keyboards set that), the letters and commands sharing the
    // rest: the form fits an 800 x 600 screen.
    auto* keys = new QHBoxLayout;
    keys->setSpacing(2);
    keys->addWidget(PanelCharKeyboard, 2);
    keys->addWidget(PanelDigitKeyboard);
    keys->addWidget(PanelFuncKeyboard, 1);
    auto* all = new QVBoxLayout(this);
    // The keys keep their own 2 pixels from the sides (the keyboards place
    // them so): the keyboards take the whole width of an 800 x 600 screen.
    all->setContentsMargins(0, 2, 0, 2);
    all->setSpacing(2);
    all->addWidget(info, 1);
    all->addLayout(keys, 1);

    auto callback = [this](int command, const std::string& text) { ProcessKey(command, text); };
    // No edit is given yet, hence the nullptr; SelectField or a FocusIn event binds one later.
    funcKeyboard_ = std::make_unique<TFuncKeyboard>(PanelFuncKeyboard, nullptr, callback, false, layouts);
    digitKeyboard_ = std::make_unique<TFuncKeyboard>(PanelDigitKeyboard, nullptr, callback, false, layouts);
    charKeyboard_ = std::make_unique<TFuncKeyboard>(PanelCharKeyboard, nullptr, callback, false, layouts);
    LoadCustomerKeyboardPage(*funcKeyboard_, layouts, RegimSelectCustomer);
    LoadCustomerKeyboardPage(*digitKeyboard_, layouts, RegimDigit);
    LoadCustomerKeyboardPage(*charKeyboard_, layouts, RegimCharKeys);
    for (QWidget* panel : {PanelFuncKeyboard, PanelDigitKeyboard, PanelCharKeyboard}) panel->installEventFilter(this);
}

// Defaulted here and not in the header, where TFuncKeyboard is only declared: unique_ptr needs the
// complete type to delete it.
TFormSelectCustomer2::~TFormSelectCustomer2() = default;

void TFormSelectCustomer2::SetCustomer(const std::string& id, const std::string& code, const std::string& name,
                                       const std::string& address, const std::string& regNum,
                                       const std::string& sixth) {
    id_ = id;
    sixth_ = sixth;
    SetCustomerText(TextCode, code);
    SetCustomerText(TextName, name);
    SetCustomerText(TextAddress, address);
    SetCustomerText(TextRegNum, regNum);
}

std::string TFormSelectCustomer2::GetCode() const { return CustomerText(TextCode); }
std::string TFormSelectCustomer2::GetName() const { return CustomerText(TextName); }
std::string TFormSelectCustomer2::GetAddress() const { return CustomerText(TextAddress); }
std::string TFormSelectCustomer2::GetRegNum() const { return CustomerText(TextRegNum); }

// Command 16 closes the form as rejected and 62 as accepted. Only the dialog result tells the two
// apart, since the edits keep the typed text either way. Commands not listed are ignored.
void TFormSelectCustomer2::ProcessKey(int command, const std::string&) {
    switch (command) {
    case 16: reject(); break;
    case 62: accept(); break;
    case 106: SelectField(-1); break;
    case 107: SelectField(1); break;
    default: break;
    }
}

// Moves without wrapping: from field 3 a delta of 1 gives 4, outside the four edits, so nothing
// changes. A delta of 0 passes the check and applies colours, focus and binding to the current
// field again, which is what FormActivate relies on.
void TFormSelectCustomer2::SelectField(int delta) {
    const int next = current_ + delta;
    if (next < 0 || next >= static_cast<int>(edits_.size())) return;
    edits_[current_]->setStyleSheet(kInactive);
    current_ = next;
    edits_[current_]->setStyleSheet(kActive);
    edits_[current_]->setFocus();
    // Focus arrives only in an active window; the keys follow the choice at once.
    BindKeyboards(edits_[current_]);
}

void TFormSelectCustomer2::BindKeyboards(QLineEdit* edit) {
    if (!funcKeyboard_ || !digitKeyboard_ || !charKeyboard_) return;
    funcKeyboard_->SetEdit(edit);
    digitKeyboard_->SetEdit(edit);
    charKeyboard_->SetEdit(edit);
}

// current_ starts at 1, so the first showing opens on the name and not on the code; a later
// showing returns to the field selected last.
void TFormSelectCustomer2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// Thanks to the FocusIn branch, an edit that gains focus without SelectField still receives the
// keys. Events are only observed here: both branches fall through to the base filter.
bool TFormSelectCustomer2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        for (TFuncKeyboard* k : {funcKeyboard_.get(), digitKeyboard_.get(), charKeyboard_.get()})
            if (k && watched == k->Host()) k->Arrange();
    if (event->type() == QEvent::FocusIn)
        for (QLineEdit* edit : edits_)
            if (watched == edit) BindKeyboards(edit);
    return QDialog::eventFilter(watched, event);
}
