#pragma once
// The stock-document editor as the controller drives it: while the regim is
// Document the editor takes every command, and the program is not left with a
// document half entered. The editor implements this; the controller holds it
// from its first use on.
#include <string>

class TDocumentFrame {
public:
    virtual ~TDocumentFrame() = default;
    // No line entered yet.
    virtual bool IsBlank() = 0;
    // The document was saved or dropped.
    virtual bool IsClosed() = 0;
    virtual void ProcessKey(int command, const std::string& text) = 0;
};
