/*
 * Builds a modal form that ties a barcode to a goods code and runs it by key commands. Its three
 * keyboards share one callback, so a press arrives in ProcessKey as a command number and a text,
 * which becomes the barcode, the goods code, a save or a cancel. The lines live in items_, which
 * reaches the table through a grid adapter. Saving leaves the chosen goods code in resultCode_,
 * for the caller to read once the form has ended with OK.
 */
#include "screens/documents/frame_barcode.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/widgets/colors.h"
#include "screens/documents/frame_document.h"

TFrameBarcode::TFrameBarcode(QWidget* parent, TZirDataAccess& data, TDocumentHost& host,
                             TRegimLayoutSource* layouts, TDocumentBarcodeItems::SelectCode selectCode)
    : QDialog(parent, Qt::FramelessWindowHint), selectCode_(std::move(selectCode)) {
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(16);
    setFont(f);
    auto* main = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    main->addLayout(left, 3);
    main->addLayout(right, 2);
    DocumentType = new QGroupBox("Barcode", this);
    auto* box = new QVBoxLayout(DocumentType);
    Grid = new QTableWidget(DocumentType);
    Grid->setColumnCount(3);
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->setAlternatingRowColors(true);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    box->addWidget(Grid);
    End = new TClButtonEx(DocumentType);
    End->SetCaption("Beigas");
    box->addWidget(End);
    left->addWidget(DocumentType, 2);
    PanelCharKeyboard = new QWidget(this);
    PanelPluKeyboard = new QWidget(this);
    PanelPluKeyboard->hide();
    left->addWidget(PanelCharKeyboard, 1);
    left->addWidget(PanelPluKeyboard);
    Display = new QLineEdit(this);
    Display->setReadOnly(true);
    right->addWidget(Display);
    PanelFuncKeyboard = new QWidget(this);
    PanelDigitKeyboard = new QWidget(this);
    right->addWidget(PanelFuncKeyboard, 1);
    right->addWidget(PanelDigitKeyboard, 1);

    // The panels and the Display must exist by now, because the keyboards are built onto them.
    CreateKeyboards(layouts);
    Grid->setRowCount(2);
    // items_ gets a bare pointer to the adapter. The class declares the adapter before items_, so
    // it is destroyed after it; keep that order.
    gridAdapter_ = std::make_unique<TTableDocumentGrid>(Grid);
    items_ = std::make_unique<TDocumentBarcodeItems>(gridAdapter_.get(), data, host);
}

// Defined here because the header only forward-declares the keyboard and grid types, and
// unique_ptr needs them complete to delete them.
TFrameBarcode::~TFrameBarcode() = default;

// An exception ends the whole set-up, so the keyboards not yet reached stay null and
// FuncKeyboard() may return null.
void TFrameBarcode::CreateKeyboards(TRegimLayoutSource* layouts) {
    auto onKey = [this](int command, const std::string& text) { ProcessKey(command, text); };
    try {
        funcKeyboard_ = std::make_unique<TFuncKeyboard>(PanelFuncKeyboard, Display, onKey, true, layouts);
        digitKeyboard_ = std::make_unique<TFuncKeyboard>(PanelDigitKeyboard, Display, onKey, true, layouts);
        charKeyboard_ = std::make_unique<TFuncKeyboard>(PanelCharKeyboard, Display, onKey, true, layouts);
        if (!layouts) return;
        const std::pair<TFuncKeyboard*, int> boards[] = {
            {funcKeyboard_.get(), RegimBarcodeAddKeys},
            {digitKeyboard_.get(), RegimDigitKeys},
            {charKeyboard_.get(), RegimCharKeys},
        };
        for (auto [keyboard, regim] : boards) {
            auto layout = layouts->CreateRegimLayout(regim);
            // A regim without a layout is passed over, and the remaining keyboards still get
            // theirs.
            if (!layout) continue;
            keyboard->AddLayout(*layout);
            keyboard->ShowPanel(layouts->RegimLayoutName(regim));
        }
    } catch (const std::exception&) {
        // A keyboard that cannot be built stays empty; the form still works
        // with the scanner.
    }
}

void TFrameBarcode::AddBarcode(const std::string& barcode) { items_->AddBarcode(barcode); }

void TFrameBarcode::SetCode(const std::string& code) { items_->SetCode(code, selectCode_); }

bool TFrameBarcode::ProcessKey(int command, const std::string& text) {
    switch (command) {
        case 7:
        case 212:
            AddBarcode(text);
            break;
        case 209:
            if (AskYesNo(MessageText("AskCancelDocument"))) {
                items_->Clear();
                reject();
            }
            break;
        case 210:
            SaveDocument();
            break;
        case 211:
            SetCode(text);
            break;
        default:
            break;
    }
    // Unknown commands report true as well, so the result does not tell whether anything was done.
    return true;
}

void TFrameBarcode::SaveDocument() {
    if (!AskYesNo(MessageText("AskSaveDocument"))) return;
    // Read before Clear() empties the lines. Only the first line's code is returned, and a form
    // without lines returns an empty string.
    resultCode_ = items_->Count() > 0 ? items_->Get(0).Code : std::string();
    items_->Save();
    items_->Clear();
    accept();
}
