#pragma once
// The modal dialogs of the cash desk. Every information, error, yes/no and
// two-choice window goes through here: the GUI installs the windows, tests
// install an answerer that records the texts and answers, so nothing ever
// blocks on a window nobody sees. Texts are code page 1257.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Message sounds (the values of the system's message beep).
enum : uint8_t { BeepDefault = 0x00, BeepError = 0x10, BeepQuestion = 0x20, BeepWarning = 0x30, BeepInfo = 0x40 };

class TDialogHandler {
public:
    virtual ~TDialogHandler() = default;
    virtual void Beep(uint8_t soundType) = 0;
    virtual void ShowInfo(const std::string& text, uint8_t soundType) = 0;
    virtual void ShowError(const std::string& text, uint8_t soundType) = 0;
    virtual bool AskYesNo(const std::string& text, uint8_t soundType, const std::string& title) = 0;
    virtual bool AskSwitch(const std::string& text, const std::string& first, const std::string& second) = 0;
    virtual void SetSplashText(const std::string& text) = 0;
    // The program cannot go on (a table without its fields): the GUI ends the
    // application after the message; tests record the request.
    virtual void Terminate() = 0;
};

// Installs the handler (GUI windows or a test answerer) and returns the one it replaces.
std::shared_ptr<TDialogHandler> SetDialogHandler(std::shared_ptr<TDialogHandler> handler);
std::shared_ptr<TDialogHandler> DialogHandler();

void SignalBeep(uint8_t soundType);
void ShowInfo(std::string_view text, uint8_t soundType = BeepInfo);
void ShowError(std::string_view text, uint8_t soundType = BeepError);
bool AskYesNo(std::string_view text, uint8_t soundType = BeepQuestion, std::string_view title = {});
bool AskSwitch(std::string_view text, std::string_view first, std::string_view second);
void SetSplashText(std::string_view text);
// A dialog of this module is open (its nested event loop runs).
bool IsModalDialogOpen();
// Shows the text as an error and asks the program to end.
void ShowErrorAndTerminate(std::string_view text);
