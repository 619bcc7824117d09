/*
 * Answers what the stock-document editor and the document list ask of the controller, and lays
 * their frames over the main window. The editor frame is built around a host object that holds the
 * TState, so its requests come back here and go on to the configuration, exchange, fiscal or
 * barcode parts. Where such a part is absent, most answers fall back to a default or do nothing,
 * while a missing data access or fiscal module throws. Showing a frame hides the receipt panel and
 * ties the frame's size to the window; detaching it does not bring the receipt panel back.
 */
#include "controller/commands/document_editor.h"

#include <QEvent>
#include <QWidget>

#include "base/catalogue/messages.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "controller/state/state_screen.h"
#include "data/access/data_access.h"
#include "devices/barman/barman_link.h"
#include "devices/dll_plugins.h"
#include "devices/fiscal/fiscal.h"
#include "exchange/threads/exchange_threads.h"
#include "platform/base/exception.h"
#include "platform/ini/ini.h"
#include "receipt/sale_links.h"
#include "controller/commands/sale_commands.h"
#include "screens/goods_lookup/goods_query.h"
#include "screens/documents/frame_document.h"
#include "screens/documents_list/frame_document_show.h"
#include "screens/goods_lookup/form_select_code.h"

// ---- the controller as the editor's host -------------------------------------

void TStateDocumentHost::SetPrompt(const std::string& text) { state_.SetPrompt(text); }

std::string TStateDocumentHost::Sman() { return state_.Sman ? state_.Sman->Code : std::string(); }

// The press service's link is not part of this desk yet: its documents are
// stored as every other supplier's until it plugs in here.
bool TStateDocumentHost::PressServiceActive() { return state_.IsPressActive(); }
// The leading :: is needed: without it the name finds this member, which takes no argument, and
// the call does not compile.
std::string TStateDocumentHost::PressServiceCode() { return ::PressServiceCode(state_); }

std::string TStateDocumentHost::SystemIniOwnName() {
    return state_.Configuration ? state_.Configuration->SystemIniOwnName() : "0";
}

// Returns quietly when there is no exchange, so a return is no proof that a lock is held.
void TStateDocumentHost::LockExchange() {
    if (state_.Exchange) state_.Exchange->Lock();
}

void TStateDocumentHost::UnlockExchange() {
    if (state_.Exchange) state_.Exchange->Unlock();
}

void TStateDocumentHost::TriggerUpload() {
    if (state_.Upload) state_.Upload->TriggerUpload();
}

void TStateDocumentHost::CloseDocumentFrame() { ::CloseDocumentFrame(state_); }

namespace {

// The goods lookup as the editor opens it: no rests, no labels.
class TEditorSelectCodeHost : public TSelectCodeHost {
public:
    explicit TEditorSelectCodeHost(TState& state) : state_(state) {}
    void RequestAllRests() override {}
    // The lookup's own wedge lines go straight back to it.
    void ProcessKey(int command, const std::string& text) override {
        // The form is built with a pointer to this host, so form is still null during its
        // construction and a key arriving then is dropped.
        if (form) form->ProcessKey(command, text);
    }
    std::string OwnDepartmentId() override {
        const int id = state_.Configuration ? state_.Configuration->OwnDepartId : 0;
        // An id of 0 counts as not set: 0 gives "1", 7 gives "7".
        return id ? std::to_string(id) : "1";
    }
    void PrintLabel(const std::string&, const std::string&, const std::string&) override {}

    // Not owned: it points at the form on the stack of SelectCodeDialog.
    TFormSelectCode* form = nullptr;

private:
    TState& state_;
};

}  // namespace

// True only when the lookup was accepted with a non-empty code. A cancelled lookup leaves code
// untouched, but an accepted one overwrites it even when the result is empty and false is
// returned.
bool TStateDocumentHost::SelectCodeDialog(std::string& code) {
    if (!state_.DataAccess || !state_.DataAccess->Code) return false;
    // The same list as the sale's lookup: the profile's kind (QZN keeps its stock column).
    TGoodsListSettings settings = GoodsListSettingsOf(state_);
    // Declared before the form, so it is destroyed after it and the form's host pointer stays
    // valid for the form's whole life.
    TEditorSelectCodeHost host(state_);
    TFormSelectCode::Peers peers;
    peers.goods = state_.DataAccess->Code.get();
    peers.host = &host;
    peers.layouts = &state_.Layouts;
    peers.parser = state_.BarcodeParser.get();
    TFormSelectCode form(settings, state_.DataAccess->DataFolder, peers, state_.MainWindowWidget());
    host.form = &form;
    // Scanner lines go to the lookup while it is open; the document regim
    // comes back after it.
    const uint8_t regim = state_.Regim;
    state_.Regim = regSelectCode;
    int result = 0;
    try {
        result = RunModalForm(form);
    } catch (...) {
        // The regim is put back on this path too; otherwise an exception from the modal form would
        // leave the controller in regSelectCode with no lookup open.
        state_.Regim = regim;
        throw;
    }
    state_.Regim = regim;
    if (result != QDialog::Accepted) return false;
    code = form.GetSelectedCode();
    return !code.empty();
}

void TStateDocumentHost::StoreDocumentJournalRecord() { state_.WriteOperationRecord(10); }

TFiscal& TStateDocumentHost::Fiscal() {
    // The caller gets a reference, which cannot say "none", so a missing module has to be an
    // exception.
    if (!state_.Fiscal) throw platform::Exception(MessageText("NoFiskmod"));
    return *state_.Fiscal;
}

int TStateDocumentHost::CopiesFor(int documentType) {
    return state_.Configuration ? state_.Configuration->CopiesFor(documentType) : 1;
}

const BarcodeParseResult* TStateDocumentHost::ParseBarcode(const std::string& text) {
    return state_.BarcodeParser ? state_.BarcodeParser->Parse(text) : nullptr;
}

void TStateDocumentHost::LoadPluKeyboard(TPluKeyboard& keyboard) {
    if (state_.Configuration) state_.Configuration->LoadPluKeyboard(keyboard);
}

// ---- the editor frame --------------------------------------------------------

namespace {

// Null means there is no configuration. A failed load is logged and still gives an object, so the
// frame must cope with both a null and an unloaded TBarman.
std::unique_ptr<TBarman> ConfiguredBarman(TState& state) {
    if (!state.Configuration) return nullptr;
    auto barman = std::make_unique<TBarman>();
    try {
        barman->LoadConfig(platform::IniFile(state.Configuration->SettingsFilePath()));
    } catch (const std::exception& e) {
        // The editor works without the bar system; its button stays disabled.
        state.Configuration->WriteErrorLog("TState->OpenDocument", e.what(), LogError);
    }
    return barman;
}

}  // namespace

TDocumentEditor::TDocumentEditor(TState& state) : host_(state) {
    if (!state.DataAccess) throw platform::Exception(MessageText("NotAllTablesAvailable"));
    // Made without a parent, so this object is the frame's only owner until ShowOverMainPanel puts
    // it under the main window.
    frame_ = new TFrameDocument(nullptr, *state.DataAccess, host_, &state.Layouts, ConfiguredBarman(state));
    frame_->hide();
}

// The frame refers to host_, so it is deleted here, before the members go. If the main window has
// already deleted it as its child, the QPointer is null and the delete does nothing.
TDocumentEditor::~TDocumentEditor() { delete frame_.data(); }

// A frame that is gone counts as blank, and as closed below, so callers need no separate check.
bool TDocumentEditor::IsBlank() { return !frame_ || frame_->IsBlank(); }
bool TDocumentEditor::IsClosed() { return !frame_ || frame_->IsClosed(); }

void TDocumentEditor::ProcessKey(int command, const std::string& text) {
    if (frame_) frame_->ProcessKey(command, text);
}

// The cast gives null both for an empty DocumentFrame and for a frame of another class.
TDocumentEditor* DocumentEditorOf(TState& state) { return dynamic_cast<TDocumentEditor*>(state.DocumentFrame.get()); }

// ---- over the main window ----------------------------------------------------

namespace {

// The main window's receipt view: the top-level panel that holds the grid.
QWidget* ReceiptPanel(TState& state) {
    if (!state.MainForm || !state.MainForm->GridCheck()) return nullptr;
    QWidget* w = state.MainForm->GridCheck();
    while (w->parentWidget() && w->parentWidget() != state.MainForm) w = w->parentWidget();
    // The climb ends at a direct child of the main window or at a widget without a parent. With
    // the grid in a page, in a panel, in the window, the result is the panel; a grid outside the
    // window gives null.
    return w->parentWidget() == state.MainForm ? w : nullptr;
}

// Keeps a frame over the main window's panels (the status bar stays in
// view) when the window changes its size.
class TOverlayFollower : public QObject {
public:
    static constexpr const char* kName = "OverlayFollower";
    // The follower is a child of the frame and dies with it.
    TOverlayFollower(QWidget* frame, TFormMain* form) : QObject(frame), frame_(frame), form_(form) {
        // DetachFromMainPanel finds the follower by this name.
        setObjectName(kName);
        form->installEventFilter(this);
        Place();
    }
    ~TOverlayFollower() override {
        if (form_) form_->removeEventFilter(this);
    }
    void Place() {
        if (!form_ || !frame_) return;
        const QWidget* keys = form_->PanelKeyboardDigit();
        int bottom = form_->height();
        // The frame ends at the lower edge of the digit keyboard panel, in window coordinates: a
        // panel 200 high at y 500 gives a frame 700 high. Without a panel of some height, the
        // whole window is covered.
        if (keys && keys->height() > 0) bottom = keys->mapTo(form_.data(), QPoint(0, keys->height())).y();
        frame_->setGeometry(0, 0, form_->width(), std::max(1, bottom));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Resize) Place();
        // False lets the window handle its own events as usual.
        return false;
    }

private:
    QPointer<QWidget> frame_;
    QPointer<TFormMain> form_;
};

}  // namespace

void ShowOverMainPanel(TState& state, QWidget* frame) {
    SetMainPanelVisible(state, false);
    if (!frame || !state.MainForm) return;
    // A frame already on the window keeps its follower, so repeated calls do not pile up event
    // filters.
    if (frame->parentWidget() != state.MainForm) {
        frame->setParent(state.MainForm);
        // Nothing of the receipt's window shows through the frame.
        frame->setAutoFillBackground(true);
        new TOverlayFollower(frame, state.MainForm);
    }
    frame->raise();
    // Needed after setParent, which hides a widget.
    frame->show();
}

void DetachFromMainPanel(QWidget* frame) {
    if (!frame) return;
    frame->hide();
    // The follower has to go before the frame leaves; otherwise it would go on resizing the
    // detached frame, and the next ShowOverMainPanel would add a second one.
    for (QObject* follower : frame->findChildren<QObject*>(TOverlayFollower::kName, Qt::FindDirectChildrenOnly))
        delete follower;
    // From here the main window no longer deletes the frame; that is up to its holder.
    frame->setParent(nullptr);
}

void SetMainPanelVisible(TState& state, bool visible) {
    if (QWidget* panel = ReceiptPanel(state)) panel->setVisible(visible);
}

// ---- the list's host ---------------------------------------------------------

void TStateDocumentShowHost::CloseDocumentShowFrame(bool restore) { ::CloseDocumentShowFrame(state_, restore); }

// The kind is ignored here and in the delete below; the number alone is passed on.
bool TStateDocumentShowHost::OpenShownDocument(char, const std::string& number) {
    return ::OpenShownDocument(state_, number);
}

bool TStateDocumentShowHost::DeleteDocumentByNumber(char, const std::string& number) {
    return ::DeleteDocumentByNumber(state_, number);
}
