/*
 * Feeds the goods lookup grid from an open local-SQL query, holding in rows_ only what has been
 * read so far. Run opens the query and reads the first batch; later the view asks for more through
 * canFetchMore and fetchMore, while LocateCode and sort pull further rows themselves. Fetch only
 * appends to rows_ and tells the view nothing, so it must run inside a reset or be announced by
 * its caller. Until Run has opened a query the list counts as complete and empty.
 */
#include "screens/goods_lookup/goods_model.h"

#include <algorithm>
#include <cstdio>

#include "platform/dbf/dbf.h"
#include "platform/localsql/localsql.h"
#include "platform/text/text.h"

namespace {

QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

// An empty or unreadable value counts as 0, so one bad field cannot throw out of painting or a
// sort comparison.
double AsNumber(const platform::Variant& v) {
    if (v.IsNull()) return 0.0;
    try {
        return v.AsFloat();
    } catch (const std::exception&) {
        return 0.0;
    }
}

}  // namespace

std::string PriceText(const platform::Variant& price) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%9.2f", AsNumber(price));
    return buf;
}

std::string RestText(const platform::Variant& rest) {
    // No rest at all gives an empty cell, which keeps it apart from a rest of zero, shown as 0.00.
    if (rest.IsNull()) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", AsNumber(rest));
    return buf;
}

TGoodsLookupModel::TGoodsLookupModel(QObject* parent) : QAbstractTableModel(parent) {}
TGoodsLookupModel::~TGoodsLookupModel() = default;

void TGoodsLookupModel::Run(const std::string& folder, const TGoodsQuery& query) {
    beginResetModel();
    rows_.clear();
    restField_ = -1;
    total_ = 0;
    try {
        if (!query_) query_ = std::make_unique<platform::SqlQuery>();
        query_->Close();
        query_->SetDatabaseName(folder);
        query_->SetSql(query.sql);
        for (const auto& [name, value] : query.params) query_->SetParam(name, value);
        query_->Open();
        // The stock column is in the query only for settings that keep stock, so it is found by
        // name, while Fetch reads the other three by position.
        restField_ = query_->FieldIndex("Atlikums");
        Fetch(kBatch);
        total_ = CountRows(query);
    } catch (...) {
        // Closing the query makes Complete true, so the view will not go on reading after an
        // error. The reset must be ended before the error goes on, or the view would be left in
        // the middle of it.
        if (query_) query_->Close();
        total_ = int(rows_.size());
        endResetModel();
        throw;
    }
    endResetModel();
}

int TGoodsLookupModel::CountRows(const TGoodsQuery& query) {
    if (Complete()) return int(rows_.size());
    if (query.sortedWhole) {
        // Run has already read 200 rows, so a name list of 3000 ends here and is counted from
        // rows_; one of 6000 stops at 5200 rows and goes on to the count query.
        Fetch(kCountByReading);
        if (Complete()) return int(rows_.size());
    }
    std::string sql = query.countSql;
    if (!query.countIfUnique.sql.empty()) {
        // Each goods is one row of a join on a field whose values are unique.
        platform::dbf::Table joined;
        joined.SetDatabaseName(query_->DatabaseName());
        joined.SetTableName(query.countIfUnique.table);
        if (joined.Exists()) {
            joined.Open();
            // With no Id repeated, the left join gives exactly one row per goods, so the count
            // without it is the same. A repeated Id adds rows to the list, and then the joined
            // count has to stand.
            if (!joined.KeysRepeat(query.countIfUnique.field)) sql = query.countIfUnique.sql;
        }
    }
    if (!count_) count_ = std::make_unique<platform::SqlQuery>();
    count_->Close();
    count_->SetDatabaseName(query_->DatabaseName());
    count_->SetSql(sql);
    for (const auto& [name, value] : query.params) count_->SetParam(name, value);
    count_->Open();
    const int total = count_->Eof() ? 0 : int(count_->Field(0).AsInteger());
    count_->Close();
    return std::max(total, int(rows_.size()));
}

void TGoodsLookupModel::Fetch(int count) {
    for (int i = 0; i < count && query_ && query_->Active() && !query_->Eof(); ++i) {
        Row row;
        row.code = query_->Field(0).AsString();
        row.name = query_->Field(1).AsString();
        row.price = query_->Field(2);
        if (restField_ >= 0) row.rest = query_->Field(restField_);
        rows_.push_back(std::move(row));
        query_->Next();
    }
}

bool TGoodsLookupModel::Complete() const { return !query_ || !query_->Active() || query_->Eof(); }

bool TGoodsLookupModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !Complete(); }

void TGoodsLookupModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || Complete()) return;
    const int first = int(rows_.size());
    Fetch(kBatch);
    const int last = int(rows_.size()) - 1;
    // An empty range is not valid for beginInsertRows.
    if (last < first) return;
    // Rows are already in place; the view only has to learn of them.
    beginInsertRows({}, first, last);
    endInsertRows();
}

// Scans from the top and reads on batch by batch: with 200 rows held, a code at row 450 is found
// after two more batches. The second size check ends the search when a fetch brought nothing.
int TGoodsLookupModel::LocateCode(const std::string& code) {
    for (size_t i = 0;; ++i) {
        if (i == rows_.size()) {
            if (Complete()) return -1;
            fetchMore({});
            if (i == rows_.size()) return -1;
        }
        if (rows_[i].code == code) return int(i);
    }
}

void TGoodsLookupModel::FetchAll() {
    while (!Complete()) fetchMore({});
}

std::string TGoodsLookupModel::Code(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[row].code : std::string();
}
std::string TGoodsLookupModel::Name(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[row].name : std::string();
}
platform::Variant TGoodsLookupModel::Price(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[row].price : platform::Variant();
}
platform::Variant TGoodsLookupModel::Rest(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[row].rest : platform::Variant();
}

int TGoodsLookupModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int TGoodsLookupModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TGoodsLookupModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& r = rows_[index.row()];
    if (role == Qt::TextAlignmentRole && (index.column() == ColPrice || index.column() == ColRest))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case ColCode: return Ui(r.code);
    case ColName: return Ui(r.name);
    case ColPrice: return Ui(PriceText(r.price));
    case ColRest: return Ui(RestText(r.rest));
    default: return {};
    }
}

QVariant TGoodsLookupModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    static const char* const titles[] = {"Kods", "Nosaukums", "Cena", "Atlikums"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

void TGoodsLookupModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) return;
    // A sorted list must hold every row; the rest of the query is read first.
    FetchAll();
    emit layoutAboutToBeChanged();
    auto key = [column](const Row& a, const Row& b) {
        switch (column) {
        case ColCode: return a.code < b.code;
        case ColName: return platform::UpperCase(a.name) < platform::UpperCase(b.name);
        case ColPrice: return AsNumber(a.price) < AsNumber(b.price);
        default:
            // Goods without a rest come before all numbers: ascending order gives blank, -2.00,
            // 0.00.
            if (a.rest.IsNull() != b.rest.IsNull()) return a.rest.IsNull();
            return AsNumber(a.rest) < AsNumber(b.rest);
        }
    };
    // Descending order swaps the arguments instead of reversing the result, so equal rows keep
    // their earlier order both ways.
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows_.begin(), rows_.end(), key);
    else
        std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) { return key(b, a); });
    emit layoutChanged();
}
