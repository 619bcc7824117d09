#pragma once
// Login, document and screen commands: the stock-document editor and the
// document list over the main window, the message viewer, the customer card
// and customer forms, the keyboard lock, the linked-goods frame and the small
// screens. The controller's own login handlers call the operations below.
#include <functional>
#include <memory>
#include <string>

#include "controller/state/command_group.h"

class QDialog;
class QWidget;
class TState;

std::unique_ptr<TCommandGroup> MakeDocumentCommands(TState& state);

// --- Stock documents ---
// The documents key: regim Documents, or the unfinished document again.
void DocumentsKey(TState& state);
// Opens the editor for a document command (49 goods receipt, 50 return to
// supplier, 51 inventory, 52 transfer) and a number ("" a new document);
// true when the editor was opened.
bool OpenDocument(TState& state, int command, const std::string& number);
// The list of stored documents for a list command (53 to 56).
void ShowDocumentList(TState& state, int command);
void CloseDocumentFrame(TState& state);
void CloseDocumentShowFrame(TState& state, bool keepRegim);
bool OpenShownDocument(TState& state, const std::string& number);
bool DeleteDocumentByNumber(TState& state, const std::string& number);
// The editor frame is over the main window now.
bool IsDocumentFrameShown(TState& state);
bool IsDocumentListShown(TState& state);

// --- Frames over the main window ---
// Places a frame over the main window's panels (all but the status bar) and
// hides the receipt panel.
void ShowOverMainPanel(TState& state, QWidget* frame);
// Takes the frame off the main window (hidden, without a parent).
void DetachFromMainPanel(QWidget* frame);
void SetMainPanelVisible(TState& state, bool visible);

// --- Login ---
// The message viewer with the cashiers' messages that are not too old; the
// older ones are deleted. Asked for by the messages key (not at a login), a
// missing messages folder is named in the status line.
void ShowMessages(TState& state, bool asked = false);
// The end of every import: the messages show again at each first login.
void ClearLoginList(TState& state);

// --- Linked goods (regim LinkedGoods) ---
void ShowLinkedGoods(TState& state);
void AddLinkedGoods(TState& state, bool cancelWhenSingle);
void CloseLinkedGoods(TState& state);
void HideLinkedGoods(TState& state);
// The linked-goods frame is shown and takes the keys.
bool IsLinkedGoodsFrameAccepting(TState& state);
void LinkedGoodsKey(TState& state, int command, const std::string& text);

// How the forms of these commands are shown modally: exec() in the program;
// tests put an answerer here that reads or fills the form and answers its
// result. Returns the runner it replaces.
using TModalFormRunner = std::function<int(QDialog& form)>;
TModalFormRunner SetModalFormRunner(TModalFormRunner runner);
int RunModalForm(QDialog& form);
