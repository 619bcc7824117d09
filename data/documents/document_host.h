#pragma once
// What stock documents need of the controller: the prompt line, the cashier,
// the press service and the exchange lock. The controller implements it;
// tests use a recording host.
#include <string>

class TDocumentHost {
public:
    virtual ~TDocumentHost() = default;
    virtual void SetPrompt(const std::string& text) = 0;
    // Code of the logged-in cashier.
    virtual std::string Sman() = 0;
    // The press service is on, and its supplier code.
    virtual bool PressServiceActive() = 0;
    virtual std::string PressServiceCode() = 0;
    // [General] System name of this cash desk.
    virtual std::string SystemIniOwnName() = 0;
    // The exchange's lock: an export never reads a document half written.
    virtual void LockExchange() = 0;
    virtual void UnlockExchange() = 0;
    // Wakes the upload thread (it exports at once when its mode asks for it).
    virtual void TriggerUpload() = 0;
};

// Holds the exchange lock for a scope.
class TExchangeLockGuard {
public:
    explicit TExchangeLockGuard(TDocumentHost& host) : host_(host) { host_.LockExchange(); }
    ~TExchangeLockGuard() { host_.UnlockExchange(); }
    TExchangeLockGuard(const TExchangeLockGuard&) = delete;
    TExchangeLockGuard& operator=(const TExchangeLockGuard&) = delete;

private:
    TDocumentHost& host_;
};
