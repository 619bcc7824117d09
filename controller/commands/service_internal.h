#pragma once
// Pieces the service group's files share; not for other parts of the program.
#include <memory>
#include <string>

class QDialog;
class TState;
class TFrameSelectRekCustomer;
class TRequisiteCustomerHost;

namespace service {

int RunModal(QDialog& dialog);
void LogError(TState& state, const std::string& source, const std::string& text);

// The requisites register frame, made on its first use and kept while the
// controller lives.
struct TRequisiteFrame {
    TRequisiteFrame();
    ~TRequisiteFrame();
    std::unique_ptr<TRequisiteCustomerHost> host;
    std::unique_ptr<TFrameSelectRekCustomer> frame;
};

void CustomerScreenKey(TState& state);
void CustomerPayScreenKey(TState& state);
void CustomerAuthByCardPart(TState& state, const std::string& key);
void CustomerDeleteKey(TState& state);
void RequisiteCustomerKey(TState& state, TRequisiteFrame& requisites);
void InvoiceKey(TState& state, const std::string& number);
void SalesReportKey(TState& state);
void RestsReportKey(TState& state);
void TobaccoPriceKey(TState& state);

}  // namespace service
