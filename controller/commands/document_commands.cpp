/*
 * Answers the commands for the receipt's customer, the stock documents, the message and card
 * screens and the fuel configuration, and runs the linked-goods frame. A command enters through
 * the group's Run, which tests the regim and calls a free function; other code calls the public
 * functions directly, so several of them test the regim again. The document list and the
 * linked-goods frame live in the group, while the document editor lives in the state's
 * DocumentFrame. Showing a frame and changing Regim go together: each open function has a close
 * function that takes the frame off the window and sets the next regim.
 */
#include "controller/commands/document_commands.h"

#include <sys/stat.h>

#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "base/catalogue/messages.h"
#include "controller/commands/document_editor.h"
#include "controller/commands/fuel_sale_commands.h"
#include "controller/commands/pay_commands.h"
#include "controller/commands/sale_commands.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/plu_keyboard.h"
#include "controller/mainwin/form_main.h"
#include "devices/checkshow/check_show.h"
#include "devices/display/customer_display.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "devices/fiscal/fiscal.h"
#include "screens/fuel/config/form_fuel_config.h"
#include "platform/base/exception.h"
#include "platform/datetime/datetime.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/policy/apply_policy.h"
#include "screens/about/form_about.h"
#include "screens/add_codes/frame_add_code.h"
#include "screens/cards/form_show_cards.h"
#include "links/credit/credit_module.h"
#include "screens/customers/form_select_customer.h"
#include "screens/customers/form_select_customer2.h"
#include "screens/documents/frame_document.h"
#include "screens/documents_list/frame_document_show.h"
#include "screens/messages/form_messages.h"
#include "links/paid/paid_object.h"

namespace {

bool In(uint8_t regim, std::initializer_list<uint8_t> list) {
    return std::find(list.begin(), list.end(), regim) != list.end();
}

// The runner sits in a function-local static, so it is built at its first use. While it is empty,
// RunModalForm calls the dialog's own exec().
TModalFormRunner& ModalRunner() {
    static TModalFormRunner runner;
    return runner;
}

// The linked-goods frame's questions answered by the controller.
class TStateLinkedGoodsHost : public TLinkedGoodsHost {
public:
    explicit TStateLinkedGoodsHost(TState& state) : state_(state) {}
    void ProcessKey(int command, const std::string& text) override { state_.ProcessKey(command, text); }
    // The leading :: is needed: without it the name would resolve to this member, which does not
    // take a TState.
    void AddLinkedGoods(bool all) override { ::AddLinkedGoods(state_, all); }
    void CloseLinkedGoods() override { ::CloseLinkedGoods(state_); }

private:
    TState& state_;
};

// The members are public because the free functions below reach them through FindGroup or GroupOf.
// The hosts are declared before the frames that are later built on them and live as long as the
// group.
class TDocumentCommands : public TCommandGroup {
public:
    explicit TDocumentCommands(TState& state)
        : state_(state), documentHost(state), listHost(state), linkedHost(state) {}
    // Both frames are made without a parent and later lent to a window. If that window has already
    // destroyed a frame, its QPointer is null and the delete does nothing; otherwise the frame is
    // freed here.
    ~TDocumentCommands() override {
        delete list.data();
        delete addCode.data();
    }

    bool Run(int command, const std::string& text) override;

    TState& state_;
    TStateDocumentHost documentHost;
    TStateDocumentShowHost listHost;
    TStateLinkedGoodsHost linkedHost;
    QPointer<TFrameDocumentShow> list;
    QPointer<TFrameAddCode> addCode;
    // Kept apart from the pointer, since a frame stays alive after it is closed and a non-null
    // pointer does not mean that it is on the screen.
    bool listShown = false;
    bool addCodeShown = false;
};

// Finds this group among the others by its type. Returns null when the controller has no such
// group, for callers that can do without it; GroupOf is for those that cannot.
TDocumentCommands* FindGroup(TState& state) {
    for (auto& group : state.CommandGroups)
        if (auto* mine = dynamic_cast<TDocumentCommands*>(group.get())) return mine;
    return nullptr;
}

TDocumentCommands* GroupOf(TState& state) {
    if (TDocumentCommands* group = FindGroup(state)) return group;
    throw platform::Exception("The document commands are not bound to the controller");
}

bool IsFuelStation(TState& state) {
    return state.Configuration && IsOilProfile(state.Configuration->Profile.get());
}

// ---- customers ---------------------------------------------------------------

// The receipt's customer on its tab of the side panel. The regim may not
// change (a customer chosen in the payment), so the side panel is turned here;
// what it showed comes back by the customer button, as from the button itself.
void ShowCustomerPanel(TState& state) {
    if (!state.MainForm) return;
    // Only 1, 3 and 5 are remembered. When the panel already shows the customer (2), the saved
    // value stays, so a second call does not overwrite the tab to return to.
    if (state.SubState == 1 || state.SubState == 3 || state.SubState == 5) state.SavedSubState = state.SubState;
    state.SubState = 2;
    state.RefreshRegimDisplay();
    state.MainForm->SetClientButtonVisible(true);
}

// A found customer card takes the receipt to its next step.
void CustomerCardLine(TState& state, const std::string& text) {
    TCheck& check = *state.Check;
    const bool fuel = IsFuelStation(state);
    // The new receipt must begin before the card is looked up, because the lookup works on the
    // receipt and its result has to belong to the new one.
    if (fuel && state.Regim == regCustomer) check.NewReceipt(1);
    const std::string message = check.FindCustomerCard(text);
    // An empty message means that the card was found. Any other leaves the regim and the price
    // policy as they were.
    if (!message.empty()) {
        // A cancelled card dialog says nothing more.
        if (message != MessageText("CardCancel")) ShowInfo(message);
        return;
    }
    // The policy is applied again now that the customer is known. The flags are reset first, and
    // with active credit clients the earlier effects are taken off too. In regCustomer this step
    // is skipped.
    if (state.Regim != regCustomer) {
        ResetPolicyFlags(check);
        if (state.CreditModule && state.CreditModule->IsClientsActive()) check.ResetPolicyEffects();
        check.ApplyPricePolicy();
    }
    // Tested before the regCustomer branch, so a correction in progress returns to regKorekcija
    // whatever the regim was. The earlier effects are removed before the policy is applied again.
    if (fuel && state.IsCorrectionInProgress()) {
        ResetPolicyFlags(check);
        check.ResetPolicyEffects();
        check.ApplyPricePolicy();
        state.SetRegim(regKorekcija);
    } else if (fuel && state.Regim == regCustomer) {
        // At a fuel station the customer came first, so the receipt goes on to the entry of goods
        // and not to the payment.
        state.SetRegim(regStep);
        check.policyMode = 2;
        check.state = CheckGoodsEntry;
        if (state.Fiscal) state.Fiscal->PrintCheckItems();
    } else {
        // The panel is turned after the payment is entered, so that the change of regim cannot
        // turn it away from the customer again.
        EnterPayRegim(state);
        ShowCustomerPanel(state);
    }
}

// A template, so that both customer forms can share it by their method names alone. It fills the
// form with what the receipt already holds, which lets the cashier correct a customer as well as
// choose one.
template <typename Form>
void PresetCustomer(Form& form, TCheck& check) {
    form.SetCustomer(check.GetCustomerIdText(), check.GetCustomerCode(), check.GetCustomerName(),
                     check.GetCustomerAddress(), check.GetCustomerRegCode(), check.GetCustomerPprNum());
}

template <typename Form>
void TakeCustomer(TState& state, Form& form) {
    // Only a delivery-note number is no customer.
    if (form.GetCode().empty() && form.GetName().empty() && form.GetAddress().empty() && form.GetRegNum().empty())
        return;
    // Reached when at least one of code, name, address or registration number is filled. The id
    // and the Ppr number go along but do not count as a customer by themselves.
    state.Check->SetCustomer(form.GetId(), form.GetCode(), form.GetName(), form.GetAddress(), form.GetRegNum(),
                             form.GetPprNum());
    ShowCustomerPanel(state);
}

// Returns false when there is no receipt or the regim does not fit, which tells the controller
// that the command was not taken. A cancelled form still returns true, as the key was answered.
bool CustomerKey(TState& state, int mode) {
    if (!state.Check) return false;
    // With an active paid object the second form is used, the mode is ignored and regCustomer is
    // not accepted.
    if (state.PaidObject && state.PaidObject->IsActive()) {
        if (!In(state.Regim, {regPay, regPayInfo})) return false;
        TFormSelectCustomer2 form(state.MainWindowWidget(), &state.Layouts);
        PresetCustomer(form, *state.Check);
        if (RunModalForm(form) == QDialog::Accepted) TakeCustomer(state, form);
        return true;
    }
    if (!In(state.Regim, {regPay, regPayInfo, regCustomer})) return false;
    TCustomerScreenSettings settings;
    if (state.Configuration) {
        settings = LoadCustomerScreenSettings(platform::IniFile(state.Configuration->SettingsFilePath()),
                                              state.DataAccess ? state.DataAccess->DataFolder : ".", &state.Layouts,
                                              state.CentralLink());
    }
    // Set outside the block above, so the form gets the layouts even when there is no
    // configuration and the other settings keep their defaults.
    settings.layouts = &state.Layouts;
    TFormSelectCustomer form(state.MainWindowWidget(), static_cast<uint8_t>(mode), settings);
    // Must come before PresetCustomer: the form is then filled from the new receipt and not from
    // the one before it.
    if (mode == 2) state.Check->NewReceipt(1);
    PresetCustomer(form, *state.Check);
    if (RunModalForm(form) == QDialog::Accepted) TakeCustomer(state, form);
    return true;
}

// ---- small screens -----------------------------------------------------------

void AboutKey(TState& state) {
    TFormAbout form(IsFuelStation(state), state.MainWindowWidget());
    RunModalForm(form);
}

void ShowCardsKey(TState& state) {
    TFormShowCards form(state.DataAccess ? state.DataAccess->DataFolder : ".", state.MainWindowWidget());
    RunModalForm(form);
}

// The fuel configuration belongs to the service cashier only: the code of the
// roles' service login, which is never empty. It works on the fuel model, so
// only a fuel station has it.
void FuelConfigKey(TState& state) {
    // The order matters: Sman is tested for null and for a login before its Code is read. A
    // refusal only beeps, and Run still reports the command as taken.
    if (!state.Sman || !state.Sman->IsLoggedIn() || !state.RoleValueMatches("servis_code", state.Sman->Code) ||
        !state.FuelSubsystem) {
        SignalBeep(BeepDefault);
        return;
    }
    TFuelConfigContext context;
    context.model = state.FuelSubsystem.get();
    context.layouts = &state.Layouts;
    context.goods = state.DataAccess ? state.DataAccess->Code.get() : nullptr;
    context.fiscal = state.Fiscal.get();
    if (state.Configuration) context.settingsPath = state.Configuration->SettingsFilePath();
    // Called back by the form while it is open. The lambda holds the state by reference, so the
    // context must not outlive the controller.
    context.rebuildStrip = [&state] { StartFuelScreens(state); };
    TFormFuelConfig form(context, state.MainWindowWidget());
    // Scanner lines belong to the form while it is open.
    const uint8_t saved = state.Regim;
    // Written straight to the field, not through SetRegim, since only the routing of input should
    // change while the form is open. Every way out of the function, the exception included, must
    // replace this value.
    state.Regim = regSelectCode;
    int result = QDialog::Rejected;
    try {
        result = RunModalForm(form);
    } catch (...) {
        state.Regim = saved;
        throw;
    }
    // A rejected form goes to regStartCheck through SetRegim; any other result puts back the regim
    // that was in force before.
    if (result == QDialog::Rejected) {
        state.SetRegim(regStartCheck);
    } else {
        state.Regim = saved;
    }
}

// Returns true when the command was taken and false when it is unknown here or its regim does not
// fit. Commands 80, 121 and 1000 are taken in any regim.
bool TDocumentCommands::Run(int command, const std::string& text) {
    TState& s = state_;
    switch (command) {
    case 8: return CustomerKey(s, 0);
    case 129: return CustomerKey(s, 1);
    case 133: return CustomerKey(s, 2);
    // The four document kinds in order: OpenDocument turns 49 to 52 into the kinds '1' to '4'. The
    // empty number means that no existing document was chosen.
    case 49: case 50: case 51: case 52:
        if (!s.Test(TRegimTest::DocumentsRegim)) return false;
        OpenDocument(s, command, "");
        return true;
    case 53: case 54: case 55: case 56:
        if (!s.Test(TRegimTest::DocumentsRegim)) return false;
        ShowDocumentList(s, command);
        return true;
    case 80:
        AboutKey(s);
        return true;
    case 116:
        if (!s.Test(TRegimTest::CustomerCard)) return false;
        CustomerCardLine(s, text);
        return true;
    case 118:
        if (s.Regim != regSpecReports) return false;
        // True marks a request by key, so a missing folder is reported.
        ShowMessages(s, true);
        return true;
    case 121:
        ShowCardsKey(s);
        return true;
    case 1000:
        FuelConfigKey(s);
        return true;
    default:
        return false;
    }
}

}  // namespace

std::unique_ptr<TCommandGroup> MakeDocumentCommands(TState& state) { return std::make_unique<TDocumentCommands>(state); }

// Returns the runner that was in place, so the caller can restore it afterwards. Passing an empty
// runner brings back the plain exec().
TModalFormRunner SetModalFormRunner(TModalFormRunner runner) {
    TModalFormRunner old = std::move(ModalRunner());
    ModalRunner() = std::move(runner);
    return old;
}

int RunModalForm(QDialog& form) {
    if (ModalRunner()) return ModalRunner()(form);
    return form.exec();
}

// ---- stock documents ---------------------------------------------------------

namespace {

// The editor's kind of a document command: '1' goods receipt .. '4' transfer.
char KindOfCommand(int command) { return static_cast<char>('1' + (command - 49)); }
// The inverse of KindOfCommand: kind '3' gives 49 + 2 = 51, the inventory. Neither function checks
// its range.
int CommandOfKind(char kind) { return 49 + (kind - '1'); }

// Unfinished means that there is an editor with something entered and not yet closed. A null
// editor counts as finished, so callers need no test of their own.
bool IsUnfinished(TDocumentEditor* editor) { return editor && !editor->IsBlank() && !editor->IsClosed(); }

}  // namespace

// Goes to the document menu, or straight back into an unfinished document when there is one.
void DocumentsKey(TState& state) {
    if (!state.Test(TRegimTest::CanOpenDocuments)) return;
    TDocumentEditor* editor = DocumentEditorOf(state);
    if (!IsUnfinished(editor)) {
        state.SetRegim(regDocuments);
        return;
    }
    // OpenDocument refuses any regim outside the three document ones, so the field is set first.
    // The command is worked out from the editor's own kind, for example '2' gives 50.
    state.Regim = regDocuments;
    OpenDocument(state, CommandOfKind(editor->Frame().Kind()), "");
}

// Opens a document over the main panel and tells whether it is shown. An unfinished document has
// precedence: both the command's kind and the number are then ignored, so asking for 51 while a
// '2' is unfinished brings the '2' back.
bool OpenDocument(TState& state, int command, const std::string& number) {
    if (!In(state.Regim, {regDocuments, regDocumentList, regDocumentMore})) return false;
    if (command < 49 || command > 52) return false;
    TDocumentEditor* editor = DocumentEditorOf(state);
    const bool unfinished = IsUnfinished(editor);
    // Only an inventory asks for permission, and only when it is really about to be opened. The
    // number "0" selects the wording for a new one. A refusal returns before anything has changed.
    if (command == 51 && !unfinished &&
        !AskYesNo(MessageText(number == "0" ? "DocumentInventNewPermissionAsk" : "DocumentInventPermissionAsk")))
        return false;
    // A sent document that was only looked at leaves nothing behind: the next
    // document starts on a fresh editor.
    if (editor && !unfinished && !editor->IsBlank()) {
        state.DocumentFrame.reset();
        editor = nullptr;
    }
    // A blank editor from before is used again; one is made only when there is none or it was
    // dropped just above.
    if (!editor) {
        state.DocumentFrame = std::make_unique<TDocumentEditor>(state);
        editor = DocumentEditorOf(state);
    }
    TFrameDocument& frame = editor->Frame();
    // An unfinished document comes back as it was left, of its own kind.
    if (!unfinished) {
        frame.SetKind(KindOfCommand(command));
        // The kind is set before loading.
        frame.LoadDocument(number);
    }
    ShowOverMainPanel(state, &frame);
    state.Regim = regDocument;
    frame.FrameEnter();
    // Tested afresh instead of returning true, because FrameEnter runs after the frame is shown
    // and the regim or the frame's parent may have changed by then.
    return IsDocumentFrameShown(state);
}

void ShowDocumentList(TState& state, int command) {
    if (!state.Test(TRegimTest::DocumentsRegim) || !state.DataAccess) return;
    TDocumentCommands* group = GroupOf(state);
    // Made once, without a parent, and reused at later calls. ShowDocuments sets what it lists
    // each time, but the document folder is the one given here.
    if (!group->list) group->list = new TFrameDocumentShow(nullptr, state.DataAccess->DocumentFolder, group->listHost);
    group->list->ShowDocuments(command);
    ShowOverMainPanel(state, group->list);
    group->listShown = true;
    state.Regim = regDocumentList;
}

// Takes the frame off the panel without deleting the editor, so an unfinished document can be
// opened again by DocumentsKey or OpenDocument.
void CloseDocumentFrame(TState& state) {
    if (TDocumentEditor* editor = DocumentEditorOf(state)) DetachFromMainPanel(&editor->Frame());
    SetMainPanelVisible(state, true);
    state.SetRegim(regStartCheck);
}

// With keepRegim only the list is taken away; the main panel and the regim stay as another frame
// has set them. Without it the desk returns to the start of a receipt.
void CloseDocumentShowFrame(TState& state, bool keepRegim) {
    TDocumentCommands* group = GroupOf(state);
    DetachFromMainPanel(group->list);
    group->listShown = false;
    if (keepRegim) return;
    SetMainPanelVisible(state, true);
    state.SetRegim(regStartCheck);
}

bool OpenShownDocument(TState& state, const std::string& number) {
    TDocumentCommands* group = GroupOf(state);
    if (!group->list || !group->listShown) return false;
    // The document is opened first and the list closed after it, so a refused permission leaves
    // the cashier in the list. Closing keeps the regim, as OpenDocument has already set
    // regDocument.
    if (!OpenDocument(state, CommandOfKind(group->list->Kind()), number)) return false;
    CloseDocumentShowFrame(state, true);
    return true;
}

// The document's type comes from the list, so the number is looked for among the documents that
// the list was last opened for. Returns false when the list was never made.
bool DeleteDocumentByNumber(TState& state, const std::string& number) {
    TDocumentCommands* group = GroupOf(state);
    if (!group->list || !state.DataAccess) return false;
    return DeleteUnsentDocument(*state.DataAccess, group->documentHost, number,
                                static_cast<uint8_t>(group->list->DocumentType()));
}

bool IsDocumentFrameShown(TState& state) {
    TDocumentEditor* editor = DocumentEditorOf(state);
    // All three conditions are needed: an editor outlives the closing of its frame, and the regim
    // alone does not prove that the frame hangs in a window.
    return editor && state.Regim == regDocument && editor->Frame().parentWidget() != nullptr;
}

bool IsDocumentListShown(TState& state) { return GroupOf(state)->listShown; }

TFrameDocumentShow* DocumentListOf(TState& state) {
    TDocumentCommands* group = FindGroup(state);
    return group ? group->list.data() : nullptr;
}

// ---- login -------------------------------------------------------------------

void ShowMessages(TState& state, bool asked) {
    namespace fs = std::filesystem;
    const std::string folder = state.MessagesFolder();
    // An empty folder name means that there are no messages to show, so even a request by key
    // stays silent.
    if (folder.empty()) return;
    // Asked for by the key, a desk without the folder says so; at a login
    // it stays quiet.
    std::error_code missing;
    if (asked && !fs::is_directory(folder, missing)) {
        SignalBeep(BeepInfo);
        state.SetPrompt(platform::Utf8ToCp1257("Ziņojumu mapes nav: ") + folder);
        return;
    }
    const int days = state.Configuration ? state.Configuration->MessageExpirationDays : 10;
    // Whole days are compared, so the hour of a message plays no part. With 10 days, a file dated
    // 9 days ago gives 9 < 10 and is kept; one dated 10 days ago is deleted. A date in the future
    // gives a negative age and is kept.
    const double today = std::floor(platform::Date());
    struct Kept {
        platform::TDateTime time;
        std::string path;
    };
    std::vector<Kept> kept;
    std::error_code ec;
    // The error_code forms are used so that an unreadable folder ends the loop and does not throw;
    // what was collected until then is still shown.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test guards the substr: for a name shorter than four characters the start
        // position would wrap round. The extension is compared in lower case, so .RTF counts as
        // well.
        if (name.size() < 4 || platform::LowerCase(name.substr(name.size() - 4)) != ".rtf") continue;
        // Only a message file itself is shown or deleted: never a folder, a
        // link or a device that happens to carry the name.
        struct stat st {};
        const std::string path = it->path().string();
        // lstat looks at the entry itself, where stat would follow a link to its target and let
        // the link pass as a regular file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const platform::TDateTime time = platform::FromUnixLocal(st.st_mtime);
        if (today - std::floor(time) < days) {
            kept.push_back({time, path});
        } else {
            std::error_code removeError;
            // A failed deletion is ignored: the file is not shown, and the next call tries it
            // again.
            fs::remove(it->path(), removeError);
        }
    }
    if (kept.empty()) return;
    // Newest first; messages with equal times keep the order in which the folder gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.time > b.time; });
    std::vector<std::string> paths;
    for (const Kept& k : kept) paths.push_back(k.path);
    TFormMessages form(state.MainWindowWidget());
    form.SetFiles(paths);
    RunModalForm(form);
}

void ClearLoginList(TState& state) { state.TextList.clear(); }

// ---- linked goods ------------------------------------------------------------

namespace {

// Keeps the linked-goods frame over the PLU keys and the department keys
// below them (the input line and the keyboards stay in view), as the window
// changes its size: the frame's four rows of keys need more height than the
// PLU keys have.
class TLinkedGoodsPlace : public QObject {
public:
    static constexpr const char* kName = "LinkedGoodsPlace";
    // The frame is this object's parent, so the two are destroyed together. The frame must already
    // be a child of the form, because Place sets its geometry in the form's coordinates.
    TLinkedGoodsPlace(QWidget* frame, TFormMain* form) : QObject(frame), frame_(frame), form_(form) {
        setObjectName(kName);
        form->installEventFilter(this);
        Place();
    }
    ~TLinkedGoodsPlace() override {
        if (form_) form_->removeEventFilter(this);
    }
    void Place() {
        if (!form_ || !frame_) return;
        const QWidget* plu = form_->PanelKeyboardPlu();
        const QWidget* input = form_->TextDisplay();
        const QPoint top = plu->mapTo(form_.data(), QPoint(0, 0));
        // The frame ends two pixels above the input line but is never lower than the PLU keys.
        // With the keys at y 100 and 200 high and the input at 402, the height is 400 - 100 = 300;
        // with the input at 252 it would be 150, so 200 is used.
        const int bottom = input->mapTo(form_.data(), QPoint(0, 0)).y() - 2;
        frame_->setGeometry(top.x(), top.y(), plu->width(), std::max(plu->height(), bottom - top.y()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            Place();
        // The event is only watched; false lets the form handle it as usual.
        return false;
    }

private:
    QPointer<QWidget> frame_;
    QPointer<TFormMain> form_;
};

}  // namespace

void ShowLinkedGoods(TState& state) {
    // A controller without its command groups (parts tested on their own) has no frame.
    TDocumentCommands* group = FindGroup(state);
    if (!group) return;
    try {
        if (!state.Check) return;
        // Bound to the receipt object of the first call and reused afterwards; Start prepares it
        // for each showing.
        if (!group->addCode) group->addCode = new TFrameAddCode(group->linkedHost, *state.Check, &state.Layouts);
        SignalBeep(BeepDefault);
        group->addCode->Start();
        if (state.PluKeyboard) state.PluKeyboard->SetVisible(false);
        if (state.MainForm) {
            group->addCode->setParent(state.MainForm);
            group->addCode->setAutoFillBackground(true);
            // Owned by the frame through its QObject parent, so the pointer is not kept.
            // HideLinkedGoods finds it by its name and deletes it.
            new TLinkedGoodsPlace(group->addCode, state.MainForm);
            group->addCode->raise();
            group->addCode->show();
        }
        group->addCodeShown = true;
    } catch (...) {
        // When the frame cannot be shown nobody could answer it, so the linked goods are settled
        // at once: this hides the frame, restores the PLU keys and leaves the linked-goods step
        // before the error goes on.
        AddLinkedGoods(state, true);
        throw;
    }
}

void HideLinkedGoods(TState& state) {
    TDocumentCommands* group = FindGroup(state);
    if (!group) return;
    if (group->addCode) {
        group->addCode->hide();
        // The placers are removed at once, while the frame still has its parent, so that a resize
        // of the window no longer moves a hidden frame.
        for (QObject* place :
             group->addCode->findChildren<QObject*>(TLinkedGoodsPlace::kName, Qt::FindDirectChildrenOnly))
            delete place;
        // Without a parent the frame no longer dies with the window; the group owns it again.
        group->addCode->setParent(nullptr);
    }
    group->addCodeShown = false;
    if (state.PluKeyboard) state.PluKeyboard->SetVisible(true);
}

// Ends the linked-goods step by adding the goods, or by cancelling the receipt when the flag is
// set and it has just one line. The frame is hidden first in either case.
void AddLinkedGoods(TState& state, bool cancelWhenSingle) {
    HideLinkedGoods(state);
    if (cancelWhenSingle && state.Check && state.Check->items->Count() == 1) {
        // The only line is the one the linked goods belong to: the receipt
        // goes without a question, by the cancel key's silent form.
        CancelReceiptKey(state, true);
        return;
    }
    try {
        if (state.Check) state.Check->AddLinkedItems();
    } catch (...) {
        // The regim is set on failure too, or the desk would stay in the linked-goods step with
        // its frame already gone.
        state.SetRegim(regStep);
        throw;
    }
    state.SetRegim(regStep);
}

void CloseLinkedGoods(TState& state) {
    HideLinkedGoods(state);
    state.SetRegim(regStep);
}

// True only while the frame is shown and itself accepts input. Without the group the answer is
// false, not an exception.
bool IsLinkedGoodsFrameAccepting(TState& state) {
    TDocumentCommands* group = FindGroup(state);
    return group && group->addCodeShown && group->addCode && group->addCode->Accepting();
}

void LinkedGoodsKey(TState& state, int command, const std::string& text) {
    TDocumentCommands* group = GroupOf(state);
    if (group->addCode) group->addCode->ProcessKey(command, text);
}
