#pragma once
// The pump strip of the main window.
// The strip arrives with the fuel screens; until then none is made.
#include <memory>

class QWidget;

class TPumpStrip {
public:
    virtual ~TPumpStrip() = default;
    // Builds the strip on the main window; null while the fuel screens are not built.
    static std::unique_ptr<TPumpStrip> Create(QWidget* mainWindow) {
        (void)mainWindow;
        return nullptr;
    }
};
