#pragma once
// Recording stand-ins for the controller as the customer and document
// screens see it (the controller plugs in its own implementation).
#include <set>
#include <string>
#include <vector>

#include "screens/customers/customer_hosts.h"

class RecordingRequisiteHost : public TRequisiteCustomerHost {
public:
    std::vector<bool> applied;
    void ApplyRequisiteCustomer(bool ok) override { applied.push_back(ok); }
};

class RecordingDocumentListHost : public TDocumentShowHost {
public:
    std::vector<std::string> calls;   // "close", "open 1 N", "delete 1 N"
    bool openResult = true;
    bool deleteResult = true;
    void CloseDocumentShowFrame(bool restore) override { calls.push_back(restore ? "close restore" : "close"); }
    bool OpenShownDocument(char kind, const std::string& number) override {
        calls.push_back(std::string("open ") + kind + " " + number);
        return openResult;
    }
    bool DeleteDocumentByNumber(char kind, const std::string& number) override {
        calls.push_back(std::string("delete ") + kind + " " + number);
        return deleteResult;
    }
};
