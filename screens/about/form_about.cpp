/*
 * Builds a fixed-size dialog with the program title, the two version lines and an Ok button that
 * accepts it. The version texts come from build macros and are brought to four numbers before they
 * are shown.
 */
#include "screens/about/form_about.h"

#include <QLabel>

#include <charconv>
#include <cstdio>

#include "ui/widgets/clbuttonex.h"

#ifndef TILLANT_VERSION
#define TILLANT_VERSION ""
#endif
#ifndef TILLANT_FILE_VERSION
// A build that gives only one version shows it on both lines.
#define TILLANT_FILE_VERSION TILLANT_VERSION
#endif

std::string VersionText(std::string_view version) {
    int parts[4] = {0, 0, 0, 0};
    int count = 0;
    const char* p = version.data();
    const char* end = version.data() + version.size();
    while (p < end && count < 4) {
        int v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        // A negative number or one too large for int ends the reading; the parts before it are
        // kept.
        if (ec != std::errc() || v < 0) break;
        parts[count++] = v;
        p = next;
        if (p < end && *p == '.') ++p;
        else break;
    }
    if (count == 0) return "<Unknown>";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return buffer;
}

std::string ProgramVersionText(bool product) { return VersionText(product ? TILLANT_VERSION : TILLANT_FILE_VERSION); }

TFormAbout::TFormAbout(bool oilProfile, QWidget* owner) : QDialog(owner) {
    setWindowTitle("KALVEN ZIR");
    setFixedSize(354, 331);
    ok_ = new TClButtonEx(this);
    ok_->SetCaption("Ok");
    ok_->setGeometry(248, 8, 97, 81);
    ok_->ModalResult = 1;
    ok_->OnClick = [this] { accept(); };
    auto* picture = new QLabel(this);
    picture->setGeometry(0, 0, 241, 169);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(8, 184, 337, 5);
    title_ = new QLabel(QString("VORN KALVEN ZIR") + (oilProfile ? " Oil" : ""), this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->move(8, 192);
    product_ = new QLabel(QString::fromStdString("Product version: " + ProgramVersionText(true)), this);
    product_->move(8, 232);
    file_ = new QLabel(QString::fromStdString("File version: " + ProgramVersionText(false)), this);
    file_->move(8, 248);
    for (auto [text, y] : {std::pair{"Tillant cash desk", 264}, std::pair{"Support: your dealer", 280}}) {
        auto* l = new QLabel(text, this);
        l->move(8, y);
    }
}
