/*
 * Shows the receipt in a three-column table whose middle column takes the spare width and wraps.
 * The receipt draws through the pointer set in the constructor and cleared in the destructor. It
 * counts a header as row 0, which the table does not hold, so its row n is table row n - 1. Each
 * cell carries its row's selection colour, which goes into the palette when the current cell
 * changes or the current row is redrawn.
 */
#include "screens/receipt_grid/receipt_grid.h"

#include <QHeaderView>
#include <QResizeEvent>

#include "base/common/text_height.h"
#include "platform/text/text.h"

namespace {

constexpr int kSelectionRole = Qt::UserRole + 1;

QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

}  // namespace

TReceiptGridWidget::TReceiptGridWidget(TCheck* check, QWidget* parent) : QTableWidget(parent), check_(check) {
    setColumnCount(3);
    setHorizontalHeaderLabels({QString(), QString(), QString()});
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
    // Kept as 0xRRGGBB without alpha, to go back to when a row asks for colour 0.
    defaultHighlight_ = palette().color(QPalette::Highlight).rgb() & 0xFFFFFF;
    setRowCount(1);
    connect(this, &QTableWidget::currentCellChanged, this, [this] { ApplySelectionColour(); });
    if (check_) check_->grid = this;
}

TReceiptGridWidget::~TReceiptGridWidget() {
    // Another grid may have been bound since; its pointer must stay.
    if (check_ && check_->grid == this) check_->grid = nullptr;
}

// Without a current cell currentRow() is -1, so the result is 0, the header's number.
int TReceiptGridWidget::SelectedRow() const { return currentRow() + 1; }

void TReceiptGridWidget::ClearRows() {
    setRowCount(1);
    // takeItem hands the cell over to the caller, so it is deleted here.
    for (int c = 0; c < columnCount(); ++c) delete takeItem(0, c);
    setRowHeight(0, 0);
}

void TReceiptGridWidget::Refresh() {
    if (check_) check_->RefreshGrid();
}

int TReceiptGridWidget::RowCount() const { return rowCount() + 1; }

void TReceiptGridWidget::SetRowCount(int rows) { setRowCount(std::max(rows - 1, 1)); }

void TReceiptGridWidget::SetRow(int row, const TGridRow& content) {
    const int r = row - 1;
    // Row 0 is the header and has no table row.
    if (r < 0) return;
    if (r >= rowCount()) setRowCount(r + 1);
    for (int c = 0; c < 3; ++c) {
        auto* cell = new QTableWidgetItem(Ui(content.cells[c]));
        cell->setData(kSelectionRole, static_cast<uint>(content.selectionColour));
        if (c == 2) cell->setTextAlignment(Qt::AlignRight | Qt::AlignTop);
        else cell->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (c == 1) {
            QFont f = font();
            f.setStrikeOut(content.struckOut);
            cell->setFont(f);
            if (content.textColour) cell->setForeground(QColor(QRgb(content.textColour)));
        }
        // The table owns the cell from here on and deletes the one it replaces.
        setItem(r, c, cell);
    }
    const int width = std::max(columnWidth(1), 1);
    setRowHeight(r, TextHeight(content.cells[1], font(), width) + 10);
    // New cells in the current row raise no currentCellChanged, so their colour is applied here.
    if (r == currentRow()) ApplySelectionColour();
}

void TReceiptGridWidget::ResetRowHeight(int row) {
    if (row - 1 >= 0 && row - 1 < rowCount()) setRowHeight(row - 1, verticalHeader()->defaultSectionSize());
}

void TReceiptGridWidget::SelectRow(int row) {
    if (row - 1 >= 0 && row - 1 < rowCount()) setCurrentCell(row - 1, 0);
}

uint32_t TReceiptGridWidget::SelectionColour() const {
    const QTableWidgetItem* cell = currentRow() >= 0 ? item(currentRow(), 0) : nullptr;
    return cell ? cell->data(kSelectionRole).toUInt() : 0;
}

void TReceiptGridWidget::ApplySelectionColour() {
    const uint32_t colour = SelectionColour();
    QPalette p = palette();
    p.setColor(QPalette::Highlight, QColor(QRgb(colour ? colour : defaultHighlight_)));
    setPalette(p);
}

void TReceiptGridWidget::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // Wrapped texts take another height in another width.
    const int width = std::max(columnWidth(1), 1);
    // Heights are measured on code page 1257 text, as in SetRow, so the cell's text is converted
    // back first. A row without cells keeps its height.
    for (int r = 0; r < rowCount(); ++r)
        if (const QTableWidgetItem* text = item(r, 1))
            setRowHeight(r, TextHeight(platform::Utf8ToCp1257(text->text().toStdString()), font(), width) + 10);
}
