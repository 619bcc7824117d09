/*
 * Holds a from-to pair of report numbers and a from-to pair of dates, and shows each value in a
 * label beside its caption. Every setter stores its value unchecked and rewrites its own label, so
 * field and text stay in step, and it leaves the other fields alone. Whether the values form a
 * usable range is decided only in IsValid.
 */
#include "devices/fiscal/forms/frame_fiscal_reports.h"

#include <QGridLayout>
#include <QLabel>

#include <cmath>
#include <string>

#include "platform/text/text.h"

namespace {

QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

QLabel* StaticText(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setStyleSheet("QLabel { color: yellow; background: black; }");
    QFont font = label->font();
    font.setPointSize(24);
    font.setBold(true);
    label->setFont(font);
    label->setMinimumWidth(200);
    return label;
}

// The whole part of the value is the day and the fraction the time, so 0.75 counts as unset and
// 45000.5 as set.
bool DaySet(platform::TDateTime date) { return std::trunc(date) != 0; }

QString DateUi(platform::TDateTime date) { return DaySet(date) ? Ui(platform::DateToStr(date)) : QString(); }
QString NumberUi(int n) { return n > 0 ? QString::number(n) : QString(); }

}  // namespace

TFrameFiscalReports::TFrameFiscalReports(QWidget* parent) : QFrame(parent) {
    setObjectName("FrameFiscalReports");
    resize(466, 288);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    auto* grid = new QGridLayout(this);
    textNumberFrom_ = StaticText(this, "TextNumberFrom");
    textNumberTo_ = StaticText(this, "TextNumberTo");
    textDateFrom_ = StaticText(this, "TextDateFrom");
    textDateTo_ = StaticText(this, "TextDateTo");
    const struct {
        const char* caption;
        QLabel* text;
    } rows[] = {{"Z-atskaite no Nr.", textNumberFrom_},
                {"līdz Nr.", textNumberTo_},
                {"Periods no", textDateFrom_},
                {"līdz", textDateTo_}};
    int row = 0;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(r.caption), this), row, 0);
        grid->addWidget(r.text, row, 1);
        ++row;
    }
}

void TFrameFiscalReports::SetDateFrom(platform::TDateTime date) {
    dateFrom_ = date;
    textDateFrom_->setText(DateUi(date));
}

void TFrameFiscalReports::SetDateTo(platform::TDateTime date) {
    dateTo_ = date;
    textDateTo_->setText(DateUi(date));
}

void TFrameFiscalReports::SetNumberFrom(int number) {
    numberFrom_ = number;
    textNumberFrom_->setText(NumberUi(number));
}

void TFrameFiscalReports::SetNumberTo(int number) {
    numberTo_ = number;
    textNumberTo_->setText(NumberUi(number));
}

void TFrameFiscalReports::Reset() {
    // Goes through the setters so that the labels are emptied together with the fields.
    SetDateFrom(0);
    SetDateTo(0);
    SetNumberFrom(0);
    SetNumberTo(0);
}

void TFrameFiscalReports::ShowFrame() {
    // Clears before showing, so a range from an earlier use does not reappear. HideFrame leaves
    // the values readable.
    Reset();
    setVisible(true);
}

void TFrameFiscalReports::HideFrame() { setVisible(false); }

bool TFrameFiscalReports::IsValid() const {
    // Equal ends are valid: 5 to 5 is a single report. A failed number range such as 5 to 3 is not
    // final, as the dates can still make the result true.
    if (numberFrom_ > 0 && numberTo_ >= numberFrom_) return true;
    // Compares full values including the time, so on one day an end earlier than the start is
    // refused.
    return DaySet(dateFrom_) && dateTo_ >= dateFrom_;
}
