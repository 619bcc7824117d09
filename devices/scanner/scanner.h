#pragma once
// The serial barcode scanner: the port's bytes are cut into lines and every
// line is handed to the GUI thread, where the controller turns it into the
// barcode command. Scanners that work as a keyboard wedge do not come here.
//
// Started on the application's thread, the scanner reads the port there, as
// the event loop finds bytes waiting: a scan wakes only the thread that runs
// the command, which on a busy processor is most of the wait. Started
// anywhere else (or on a transport with no descriptor to watch), a reader
// thread of its own reads it.
//
// The hand-over is a queued call either way: the reader never waits for the
// GUI thread, so stopping the scanner from the GUI thread cannot deadlock
// with a reader that has a line to deliver, and a command that opens a
// dialog is never entered again by the next scan. A line still queued when
// the scanner goes is not delivered.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "devices/gui_post.h"
#include "platform/serial/serial.h"

namespace platform {
class IniFile;
}

// Where the reader's bytes come from: the serial port, or a scripted source
// in tests.
class TScannerTransport {
public:
    virtual ~TScannerTransport() = default;
    // Waits up to timeoutMs (negative: without limit) for bytes and returns
    // what is there, at most n; Stopped once stop is raised.
    virtual platform::IoResult ReadAvailable(void* buf, std::size_t n, int timeoutMs,
                                             const platform::StopSignal& stop) = 0;
    // A descriptor that is readable when bytes wait; -1 when there is none.
    virtual int Fd() const { return -1; }
};

class TScanner {
public:
    using LineCallback = std::function<void(const std::string& line)>;

    // The longest pause inside a line before the partial line is given up.
    static constexpr int LinePauseMs = 100;

    // Lines are handed over with poster (the application's event queue
    // unless a test gives another).
    explicit TScanner(GuiPoster poster = PostToGuiThread);
    virtual ~TScanner();
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;

    // Reads [Scanner] Port; opens nothing.
    virtual void LoadConfig(platform::IniFile& ini);

    // Stores the callback and, when there is one, opens the port and starts
    // the reader. The controller's callback runs its barcode command
    // (ProcessKey with command 7 and the line); it is called on the GUI
    // thread, and an exception it lets out is swallowed.
    //
    // A port that is empty, names no COM port, is missing, busy
    // or refuses its settings leaves the scanner silent, without a message.
    // Only the first start counts.
    void Start(LineCallback callback);
    // The same on a transport of the caller's (tests).
    void StartOn(std::unique_ptr<TScannerTransport> transport, LineCallback callback);

    bool Running() const { return reader_.joinable() || guiReader_ != nullptr; }
    // The port is read on the application's thread, not on a thread of its own.
    bool ReadsOnGuiThread() const { return guiReader_ != nullptr; }
    const std::string& Port() const { return port_; }

    // Asks the reader to end and waits for it; lines not yet run on the GUI
    // thread are dropped. The destructor does the same.
    void Stop();

private:
    struct Delivery;
    class GuiReader;
    void ReaderLoop();
    // Hands a line to the GUI thread through the poster.
    void Deliver(std::string line);

    GuiPoster poster_;
    std::string port_;
    std::unique_ptr<TScannerTransport> transport_;
    std::shared_ptr<Delivery> delivery_;
    platform::StopSignal stop_;
    std::thread reader_;
    std::unique_ptr<GuiReader> guiReader_;
    bool started_ = false;
};
