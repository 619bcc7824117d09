#pragma once
// The messages the back office sent for the cashiers, one rich-text file at
// a time, paged with large touch buttons.
#include <QDialog>
#include <string>
#include <vector>

class QTextEdit;
class TClButtonEx;

class TFormMessages : public QDialog {
    Q_OBJECT
public:
    explicit TFormMessages(QWidget* owner = nullptr);

    void SetFiles(const std::vector<std::string>& paths);
    void ShowMessageFile(int index);
    int Current() const { return current_; }
    QTextEdit* Text() const { return text_; }

    TClButtonEx* ButtonFirst;
    TClButtonEx* ButtonPrev;
    TClButtonEx* ButtonNext;
    TClButtonEx* ButtonLast;
    TClButtonEx* ButtonClose;
    TClButtonEx* ButtonUp;
    TClButtonEx* ButtonDown;
    TClButtonEx* ButtonPageUp;
    TClButtonEx* ButtonPageDown;

private:
    void UpdateButtons();
    std::vector<std::string> files_;
    int current_ = -1;
    QTextEdit* text_;
};

// The caption of a shown message: "Messages (2/3): name (date)". The date
// part is left out when it is empty.
std::string MessageCaption(int index, int count, const std::string& path, const std::string& date);
