#pragma once
// What the customer and document screens ask of the controller. The
// controller implements these; the screens know nothing else of it.
#include <string>

class TRequisiteCustomerHost {
public:
    virtual ~TRequisiteCustomerHost() = default;
    // The register frame's OK (true) or Cancel (false).
    virtual void ApplyRequisiteCustomer(bool ok) = 0;
};

class TDocumentShowHost {
public:
    virtual ~TDocumentShowHost() = default;
    // Leaves the list for the till.
    virtual void CloseDocumentShowFrame(bool restore) = 0;
    // Opens the document of the list's kind in its editor; true when it did.
    virtual bool OpenShownDocument(char kind, const std::string& number) = 0;
    // Deletes the document of that kind and number when it has not been
    // sent; true when it is gone.
    virtual bool DeleteDocumentByNumber(char kind, const std::string& number) = 0;
};

class TCustomerData;

// Where the client info frame reads the customer of the current receipt.
class TClientInfoSource {
public:
    virtual ~TClientInfoSource() = default;
    virtual const TCustomerData& ReceiptCustomer() = 0;
    virtual bool HasFuelSubsystem() = 0;
};
