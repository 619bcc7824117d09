/*
 * Holds the receipt's settings and its bound tables and peers, which start as default objects so
 * the accessors can dereference them without a test.
 */
#include "receipt/receipt_links.h"

#include <utility>


namespace {

TReceiptSettings g_settings;

template <typename T>
std::shared_ptr<T>& Bound() {
    // Each type T gets its own static slot.
    static std::shared_ptr<T> bound = std::make_shared<T>();
    return bound;
}

template <typename T>
std::shared_ptr<T> Bind(std::shared_ptr<T> next) {
    // Null becomes a fresh default object, so the slot is never empty.
    if (!next) next = std::make_shared<T>();
    return std::exchange(Bound<T>(), std::move(next));
}

}  // namespace

const TReceiptSettings& ReceiptSettings() { return g_settings; }
void SetReceiptSettings(const TReceiptSettings& settings) { g_settings = settings; }

TReceiptTables& ReceiptTables() { return *Bound<TReceiptTables>(); }
TReceiptPeers& ReceiptPeers() { return *Bound<TReceiptPeers>(); }

std::shared_ptr<TReceiptTables> SetReceiptTables(std::shared_ptr<TReceiptTables> tables) {
    return Bind(std::move(tables));
}
std::shared_ptr<TReceiptPeers> SetReceiptPeers(std::shared_ptr<TReceiptPeers> peers) {
    return Bind(std::move(peers));
}
