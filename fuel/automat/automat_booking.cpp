/*
 * Turns the booking record of an automat sale into text and back, so that it can be kept in a file
 * for each pump. The text is a heading, one line for each key with its values in a fixed order,
 * and a closing "end". Serialize and Parse must agree on keys, order and stage words, so a change
 * to one needs the same change in the other. Parse accepts only a complete record: a missing,
 * repeated, unknown or unreadable line raises instead of giving a half-filled booking.
 */
#include "fuel/automat/automat_booking.h"

#include <climits>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

#include "fuel/model/kept_file.h"

namespace FuelSubsystem {

namespace {

constexpr const char* kMagic = "AUTOMAT BOOKING 1";

// Parse compares with these same words. A value outside the enumeration is written as "prepared".
const char* StageName(TAutomatBooking::Stage stage) {
    switch (stage) {
        case TAutomatBooking::Prepared: return "prepared";
        case TAutomatBooking::Sending: return "sending";
        case TAutomatBooking::Registered: return "registered";
    }
    return "prepared";
}

// A date exactly: the bits of the double.
std::string DateText(platform::TDateTime date) {
    // Decimal text could round the value; the copied bytes give back the same double. They are in
    // the machine's own byte order.
    std::string bytes(sizeof date, '\0');
    std::memcpy(bytes.data(), &date, sizeof date);
    return HexText(bytes);
}

platform::TDateTime DateOf(const std::string& word) {
    const std::string bytes = FromHexText(word);
    platform::TDateTime date = 0;
    // Checked before the copy, which would otherwise read past the end of a word that is too
    // short.
    if (bytes.size() != sizeof date) throw std::invalid_argument("a broken date");
    std::memcpy(&date, bytes.data(), sizeof date);
    return date;
}

template <typename Amount>
Amount Raw(int64_t value) {
    Amount a;
    // Amounts are read as 64-bit numbers and narrowed only here, so 2147483648 is refused instead
    // of wrapping to a negative amount. The raw value is stored without any scaling.
    if (value < INT32_MIN || value > INT32_MAX) throw std::invalid_argument("an amount out of range");
    a.value = static_cast<int32_t>(value);
    return a;
}

}  // namespace

// Pump 3 gives "AutomatSale_3.rec". The name depends on the pump alone, so a pump has one record
// at a time.
std::string TAutomatBooking::FileName(int32_t pump) { return "AutomatSale_" + std::to_string(pump) + ".rec"; }

std::string TAutomatBooking::Serialize() const {
    std::ostringstream out;
    out << kMagic << '\n';
    out << "pump " << pump << '\n';
    out << "stage " << StageName(stage) << '\n';
    out << "fiscal " << (fiscal ? 1 : 0) << '\n';
    out << "sale " << pumpIndex << ' ' << nozzleIndex << ' ' << quantity.value << ' ' << sum.value << ' '
        << discount.value << ' ' << payKind << '\n';
    out << "tank " << tank << ' ' << restBefore.value << '\n';
    const TAutomatJournalRow& r = row;
    // The tax code is widened to int because a stream writes an 8-bit number as a character. The
    // texts go out as hex, since a blank or line break inside a client name would shift the fields
    // that Parse reads by position.
    out << "row " << r.automat << ' ' << r.pump << ' ' << r.fuel << ' ' << r.depart << ' ' << r.quantity.value << ' '
        << r.summ.value << ' ' << r.discType << ' ' << r.discPcnt.value << ' ' << r.discSumm.value << ' '
        << int(r.taxCod) << ' ' << r.taxSumm.value << ' ' << r.type << ' ' << r.number << ' ' << r.subClient << ' '
        << r.payType << ' ' << r.price.value << ' ' << DateText(r.date) << ' ' << HexText(r.card) << ' '
        << HexText(r.clientName) << ' ' << HexText(r.clientAddr) << ' ' << HexText(r.clientReg) << ' '
        << HexText(r.client) << ' ' << HexText(r.clientNote) << '\n';
    // The receipt is a serialised record of its own; as hex it stays one word on one line whatever
    // it contains.
    out << "receipt " << HexText(receipt.Serialize()) << '\n';
    out << "end\n";
    return out.str();
}

TAutomatBooking TAutomatBooking::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic) throw std::invalid_argument("not an automat booking");
    TAutomatBooking b;
    std::set<std::string> seen;
    bool end = false;
    while (std::getline(in, line)) {
        // Even an empty line after "end" is refused; the line break that closes "end" itself does
        // not count as one.
        if (end) throw std::invalid_argument("text after the end");
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "end") {
            end = true;
            continue;
        }
        // Stays false for an unknown key and for a blank line, so both end as a broken line below.
        bool ok = false;
        if (key == "pump") {
            ok = static_cast<bool>(w >> b.pump);
        } else if (key == "stage") {
            std::string s;
            ok = static_cast<bool>(w >> s);
            if (s == "prepared") b.stage = Prepared;
            else if (s == "sending") b.stage = Sending;
            else if (s == "registered") b.stage = Registered;
            else ok = false;
        } else if (key == "fiscal") {
            int f = 0;
            ok = static_cast<bool>(w >> f);
            b.fiscal = f != 0;
        } else if (key == "sale") {
            int64_t q = 0, s = 0, d = 0;
            ok = static_cast<bool>(w >> b.pumpIndex >> b.nozzleIndex >> q >> s >> d >> b.payKind);
            if (ok) {
                b.quantity = Raw<TQuantity>(q);
                b.sum = Raw<TSumm>(s);
                b.discount = Raw<TSumm>(d);
            }
        } else if (key == "tank") {
            int64_t rest = 0;
            ok = static_cast<bool>(w >> b.tank >> rest);
            if (ok) b.restBefore = Raw<TQuantity>(rest);
        } else if (key == "row") {
            TAutomatJournalRow& r = b.row;
            int64_t q = 0, s = 0, dp = 0, ds = 0, ts = 0, p = 0;
            // Read as int, since a stream would take only one character into an 8-bit field: "20"
            // would give the character '2'.
            int tax = 0;
            std::string date, card, name, addr, reg, client, note;
            ok = static_cast<bool>(w >> r.automat >> r.pump >> r.fuel >> r.depart >> q >> s >> r.discType >> dp >> ds >>
                                   tax >> ts >> r.type >> r.number >> r.subClient >> r.payType >> p >> date >> card >>
                                   name >> addr >> reg >> client >> note);
            // The values are converted only when all the words of the line were read; a short line
            // is refused below.
            if (ok) {
                r.quantity = Raw<TQuantity>(q);
                r.summ = Raw<TSumm>(s);
                r.discPcnt = Raw<TQuantity>(dp);
                r.discSumm = Raw<TSumm>(ds);
                r.taxCod = static_cast<uint8_t>(tax);
                r.taxSumm = Raw<TSumm>(ts);
                r.price = Raw<TFuelPrice>(p);
                r.date = DateOf(date);
                r.card = FromHexText(card);
                r.clientName = FromHexText(name);
                r.clientAddr = FromHexText(addr);
                r.clientReg = FromHexText(reg);
                r.client = FromHexText(client);
                r.clientNote = FromHexText(note);
            }
        } else if (key == "receipt") {
            std::string word;
            ok = static_cast<bool>(w >> word);
            if (ok) b.receipt = TJournalRecord::Parse(FromHexText(word));
        }
        // insert reports false for a key that was there before, so a second "sale" line cannot
        // override the first.
        if (!ok || !seen.insert(key).second) throw std::invalid_argument("a broken line");
    }
    // The seven are pump, stage, fiscal, sale, tank, row and receipt; "end" is not counted. A new
    // key must raise this number, and records written without it are then refused.
    if (!end || seen.size() != 7) throw std::invalid_argument("cut short");
    return b;
}

}  // namespace FuelSubsystem
