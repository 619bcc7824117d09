#pragma once
// What the stock document editor needs of the controller beyond what the
// documents themselves need: closing the frame, the goods lookup, the
// journal record of a document, the fiscal device, the printout copies and
// the barcode parser. The controller implements it.
#include <string>

#include "data/documents/document_host.h"
#include "dll_plugin.h"

class TFiscal;
class TPluKeyboard;

class TDocumentEditorHost : public TDocumentHost {
public:
    // Detaches the frame and goes back to the receipt.
    virtual void CloseDocumentFrame() = 0;
    // The goods lookup; true with the chosen code.
    virtual bool SelectCodeDialog(std::string& code) = 0;
    // Writes the journal head record of a document (operation 10): opens the
    // shift, stores a new receipt of head type 10, closes the shift.
    virtual void StoreDocumentJournalRecord() = 0;
    virtual TFiscal& Fiscal() = 0;
    // [Documents] Copies for a document type (1 when the list has no entry).
    virtual int CopiesFor(int documentType) = 0;
    // The barcode parser's result, or null when there is none.
    virtual const BarcodeParseResult* ParseBarcode(const std::string& text) = 0;
    // Loads the PLU keyboard's settings from the settings file.
    virtual void LoadPluKeyboard(TPluKeyboard& keyboard) = 0;
};
