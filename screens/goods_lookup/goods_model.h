#pragma once
// The rows of the goods lookup, fetched from the open query as the grid
// scrolls to them: a list of a million goods shows its first screen as soon
// as the query hands over its first rows, not after reading them all.
#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/variant.h"
#include "screens/goods_lookup/goods_query.h"

namespace platform {
class SqlQuery;
}

class TGoodsLookupModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColCode = 0, ColName = 1, ColPrice = 2, ColRest = 3, ColumnCount = 4 };
    static constexpr int kBatch = 200;
    // A list sorted whole by its query is counted by reading it when it has
    // no more rows than this; a longer one by the count query.
    static constexpr int kCountByReading = 5000;

    explicit TGoodsLookupModel(QObject* parent = nullptr);
    ~TGoodsLookupModel() override;

    // Runs the query in the folder of the goods table and fetches the first
    // rows. Errors of the local SQL are raised to the caller.
    void Run(const std::string& folder, const TGoodsQuery& query);
    // The row of the goods with this code, fetching further rows as needed; -1
    // when the list does not hold it.
    int LocateCode(const std::string& code);
    void FetchAll();
    // Every row is fetched (the query ran to its end).
    bool Complete() const;
    // The number of the list's rows, fetched or not: counted when the query
    // runs (the position panel shows it).
    int TotalRows() const { return total_; }

    std::string Code(int row) const;
    std::string Name(int row) const;
    platform::Variant Price(int row) const;
    platform::Variant Rest(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;

private:
    struct Row {
        std::string code, name;
        platform::Variant price, rest;
    };
    void Fetch(int count);
    int CountRows(const TGoodsQuery& query);
    std::unique_ptr<platform::SqlQuery> query_, count_;
    int total_ = 0;
    std::vector<Row> rows_;
    int restField_ = -1;
};

// A price as the grid shows it: "%9.2f", an empty value as 0.00.
std::string PriceText(const platform::Variant& price);
// A stock rest as the grid shows it: two decimals, empty when there is none.
std::string RestText(const platform::Variant& rest);
