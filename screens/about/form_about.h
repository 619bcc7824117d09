#pragma once
// The about box: the product, its versions from the build, and the fuel
// station edition mark.
#include <QDialog>
#include <string>

class QLabel;
class TClButtonEx;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    TFormAbout(bool oilProfile, QWidget* owner = nullptr);
    QLabel* Title() const { return title_; }
    QLabel* ProductVersion() const { return product_; }
    QLabel* FileVersion() const { return file_; }
    TClButtonEx* ButtonOk() const { return ok_; }

private:
    QLabel* title_;
    QLabel* product_;
    QLabel* file_;
    TClButtonEx* ok_;
};

// The version the build gives as "a.b.c.d" (missing numbers are 0), or
// "<Unknown>" when the build gave none. `version` is the build's text.
std::string VersionText(std::string_view version);
// The program's own file and product versions.
std::string ProgramVersionText(bool product);
