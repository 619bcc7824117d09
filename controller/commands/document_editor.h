#pragma once
// The stock-document editor and the document list as the controller holds
// them: what the editor asks of the controller answered over TState, and the
// editor frame behind the controller's document-frame reference.
#include <QPointer>
#include <memory>
#include <string>

#include "controller/commands/document_commands.h"
#include "data/editor/document_frame.h"
#include "screens/customers/customer_hosts.h"
#include "screens/documents/document_editor_host.h"

class QWidget;
class TFrameDocument;
class TFrameDocumentShow;
class TState;

// The controller as the documents and their editor see it.
class TStateDocumentHost : public TDocumentEditorHost {
public:
    explicit TStateDocumentHost(TState& state) : state_(state) {}
    void SetPrompt(const std::string& text) override;
    std::string Sman() override;
    bool PressServiceActive() override;
    std::string PressServiceCode() override;
    std::string SystemIniOwnName() override;
    void LockExchange() override;
    void UnlockExchange() override;
    void TriggerUpload() override;
    void CloseDocumentFrame() override;
    bool SelectCodeDialog(std::string& code) override;
    void StoreDocumentJournalRecord() override;
    TFiscal& Fiscal() override;
    int CopiesFor(int documentType) override;
    const BarcodeParseResult* ParseBarcode(const std::string& text) override;
    void LoadPluKeyboard(TPluKeyboard& keyboard) override;

private:
    TState& state_;
};

// The editor frame behind TState::DocumentFrame: made on first use and kept,
// placed over the main window while a document is open.
class TDocumentEditor : public TDocumentFrame {
public:
    explicit TDocumentEditor(TState& state);
    ~TDocumentEditor() override;
    bool IsBlank() override;
    bool IsClosed() override;
    void ProcessKey(int command, const std::string& text) override;

    TFrameDocument& Frame() { return *frame_; }
    TStateDocumentHost& Host() { return host_; }

private:
    TStateDocumentHost host_;
    QPointer<TFrameDocument> frame_;
};

// The list's questions answered by the controller.
class TStateDocumentShowHost : public TDocumentShowHost {
public:
    explicit TStateDocumentShowHost(TState& state) : state_(state) {}
    void CloseDocumentShowFrame(bool restore) override;
    bool OpenShownDocument(char kind, const std::string& number) override;
    bool DeleteDocumentByNumber(char kind, const std::string& number) override;

private:
    TState& state_;
};

// The editor of the controller, or null before its first use.
TDocumentEditor* DocumentEditorOf(TState& state);
// The document list of the controller, or null before its first use.
TFrameDocumentShow* DocumentListOf(TState& state);
