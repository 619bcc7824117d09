#pragma once
// The program's application object: an exception that would leave any event
// handler is caught here, written to Error.log and shown as "SystemError";
// the event loop goes on.
#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
