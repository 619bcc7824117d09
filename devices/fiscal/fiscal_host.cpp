/*
 * Supplies the fiscal device's surroundings when nothing else is bound, and the default host
 * behaviour built on the current receipt. The bound host is shared state, created as a plain one
 * on first demand.
 */
#include "devices/fiscal/fiscal_host.h"

#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "receipt/check.h"

namespace {

class PlainHost : public TFiscalHost {
public:
    TCheck& Check() override { return check_; }
    const TFiscalData& FiscalData() override { return data_; }

private:
    TCheck check_;
    TFiscalData data_;
};

std::shared_ptr<TFiscalHost>& Bound() {
    static std::shared_ptr<TFiscalHost> host;
    return host;
}

}  // namespace

uint8_t MoneyOperationHeadType(uint8_t kind) {
    static const uint8_t types[] = {3, 4, 5, 12, 16, 17, 18};
    // The entries are single bytes, so sizeof is also their count: kind 3 gives 12, kind 7 gives
    // 0.
    return kind < sizeof types ? types[kind] : 0;
}

void TFiscalHost::AddMoneyOperation(const TSumm& amount, uint8_t kind) {
    TCheck& check = Check();
    check.Clear();
    check.NewReceipt(MoneyOperationHeadType(kind));
    check.pays->Add(new TCheckPayItem(kind, amount));
}

std::vector<std::string> TFiscalHost::CustomerPrintLines(int width) {
    std::vector<std::string> lines;
    const std::string text = Check().head->customer.GetText();
    // A backslash followed by n in the text becomes a real line break before wrapping.
    if (!text.empty()) WrapText(ReplaceAll(text, "\\n", "\n"), lines, width, false);
    return lines;
}

void TFiscalHost::ShowMessage(const std::string& text) { ShowInfo(text); }

TFiscalHost& FiscalHost() {
    // After a null binding, this builds a new plain host with its own fresh receipt.
    if (!Bound()) Bound() = std::make_shared<PlainHost>();
    return *Bound();
}

std::shared_ptr<TFiscalHost> SetFiscalHost(std::shared_ptr<TFiscalHost> host) {
    return std::exchange(Bound(), std::move(host));
}
