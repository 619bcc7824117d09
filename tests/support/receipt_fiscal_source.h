#pragma once
// Binds the receipt's fiscal source to the program's device, as the
// controller does when it starts, for tests that run the receipt without a
// controller.
#include "devices/fiscal/fiscal.h"
#include "receipt/receipt_fiscal.h"

inline void BindReceiptFiscalSource() {
    SetReceiptFiscalSource([] { return static_cast<TReceiptFiscal*>(CurrentFiscalDevice()); });
}
