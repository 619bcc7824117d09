/*
 * Turns a card request from a fuel automat into an order on a pump, and later turns that order
 * into a registered and journalled sale. ProcessAnswerAskState runs CheckCard, which refuses with
 * a code or places the order. CompleteAutomatOrder then takes the order through Prepare, Send and
 * Write. How far a sale got is held per pump number in open_ and in a kept file, so a repeated
 * call goes on from the step that failed. Forget clears both and belongs after the order is
 * dropped; SettleKept fills open_ again from the files left by an earlier run. The entry points
 * take TFuelLockGuard and reach one another under it, so the guard has to allow nesting.
 */
#include "fuel/automat/automat_sale.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "base/logs/logs.h"
#include "data/policy/policy.h"
#include "data/tables/automat.h"
#include "data/tables/code.h"
#include "data/tables/customer.h"
#include "devices/fiscal/fiscal.h"
#include "fuel/model/fuel_fiscal.h"
#include "fuel/automat/automat_booking.h"
#include "fuel/link/automat_command.h"
#include "fuel/model/bcd.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/kept_file.h"
#include "platform/datetime/datetime.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/guid.h"
#include "receipt/journal_record.h"
#include "receipt/policy/apply_policy.h"
#include "receipt/sale_links.h"
#include "links/credit/global_credit.h"

namespace FuelSubsystem {

namespace {

// Gives 0 unless the whole text is a decimal number that fits: "007" gives 7, while "12a", " 12",
// an empty text and an overflowing number give 0. A result of 0 therefore also means "not a
// number".
int32_t Number(const std::string& text) {
    int32_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && p == text.data() + text.size() ? v : 0;
}

// The card check raises only texts of its own: the card and the PIN never
// reach the error log through a message.
class EAutomatCheck : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fields shift one level down: the client's credit flag and date become the card's, and the
// subclient's become the client's. CheckCard's answers 5 and 4 thus come from the client's credit,
// 8 and 3 from the subclient.
TAutomatClient FromCredit(const TCreditClientFull& c) {
    TAutomatClient a;
    a.creditRest = c.creditRest;
    a.payMask = c.payMask;
    a.pinDigest = c.pinDigest;
    a.clientCode = c.clientCode;
    a.subclientCode = c.subclientCode;
    a.cardActive = c.clientCreditActive;
    a.cardValid = c.clientValidDate;
    a.clientActive = c.subclientActive;
    a.clientValid = c.subclientValidDate;
    a.policy = c.policy;
    a.dayLimit = c.dayLimit;
    a.monthLimit = c.monthLimit;
    a.checkLimit = c.checkLimit;
    a.dayTurnover = c.dayTurnover;
    a.monthTurnover = c.monthTurnover;
    return a;
}

// Both arguments are 64-bit so that a limit less its turnover is worked out without overflow
// before the two are compared.
int64_t MinCents(int64_t a, int64_t b) { return std::min(a, b); }

// The goods of the fuel; false when the fuel has no goods row.
bool FindFuelGoods(TZirCode* goods, const TFuel& fuel) { return goods && goods->FindCode(fuel.Code()); }

// The trial receipt of one line of the fuel's goods for the policy: false
// when the policy forbids the sale.
bool PolicyAllowsFuel(TZirCode* goods, TPolicy* policy, const TFuel& fuel, int32_t policyNumber) {
    // Without a policy object nothing can forbid the sale.
    if (!policy) return true;
    TCheck trial;
    trial.head->customer.policy = policyNumber;
    trial.state = CheckGoodsEntry;
    auto line = std::make_unique<TCheckItem>();
    // With no goods row the line keeps its default id, and the policy judges the fuel by its code
    // and price.
    if (FindFuelGoods(goods, fuel)) line->code.id = goods->GetId();
    line->code.code = fuel.Code();
    line->price.Assign(fuel.Price());
    line->quantity.FromInt(1);
    // The pointer is taken before the move, because line is empty afterwards and the policy's
    // verdict is read from the item inside the trial receipt.
    TCheckItem* item = line.get();
    trial.items->Add(std::move(line));
    ApplyPolicyToCheck(trial, *policy);
    return item->IsSaleAllowed();
}

}  // namespace

// --- the card request ------------------------------------------------------------

bool ReadAutomatCardRequest(const uint8_t* data, int length, TAutomatCardRequest& out) {
    // Layout read here: pump in byte 2, tank in byte 3, kind in byte 4, card text from byte 5, one
    // separator, an optional packed sum of four bytes, then up to four characters of PIN. Six
    // bytes are the least that hold the fixed part and one byte after it.
    if (!data || length < 6) return false;
    out.pump = static_cast<int8_t>(data[2]);
    out.tank = static_cast<int8_t>(data[3]);
    out.kind = data[4];
    const int n = AutomatTextLength(data + 5, length - 5, 44);
    out.card.assign(reinterpret_cast<const char*>(data + 5), static_cast<size_t>(n));
    int at = 5 + n + 1;   // past the 0x1C
    out.hasSum = false;
    out.sum = TSumm();
    // The sum is there only if more than four bytes follow the separator; four or fewer are the
    // PIN alone. With a card of 5 characters at is 11: a length of 19 gives the sum in bytes 11 to
    // 14 and the PIN in 15 to 18, a length of 15 gives just the PIN.
    if (length - at > 4) {
        TBaseFinance sum = TBaseFinance::CreateWithDecimals(2);
        // A sum that does not unpack rejects the whole request, though out is partly filled by
        // then; the caller must not use it after false.
        if (!TryUnpackBcd(data + at, 4, 2, sum)) return false;
        out.sum.Assign(sum);
        out.hasSum = true;
        at += 4;
    }
    out.pin.clear();
    // The PIN comes out shorter than four characters, or empty, when the data ends early.
    for (int i = at; i < length && i < at + 4; ++i) out.pin += static_cast<char>(data[i]);
    return true;
}

// The last character is left out of the sum: "ABC" gives 65 + 66 = 131, and a text of one
// character gives 0. Bytes from 0x80 up count as negative.
int32_t CharCodeSum(const std::string& text) {
    int32_t sum = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) sum += static_cast<int8_t>(text[i]);
    return sum;
}

// The last 12 characters are cut off and CharCodeSum passes over one more, so a card of up to 13
// characters gives "0". A card of 15 characters that begins with "ABC" gives "131".
std::string LocalCardClientCode(const std::string& card) {
    const std::string head = card.size() > 12 ? card.substr(0, card.size() - 12) : std::string();
    return std::to_string(CharCodeSum(head));
}

// The stored text is the base64 form of the PIN's SHA-1 digest. A client without a stored digest
// matches no PIN, not even an empty one.
bool AutomatPinMatches(const std::string& pin, const std::string& digestText) {
    if (digestText.empty()) return false;
    // Decoding yields three bytes for four characters, so the usual 28 characters need 21 bytes;
    // the buffer gets 22.
    std::vector<unsigned char> stored(3 * ((digestText.size() + 3) / 4) + 1);
    const int n = EVP_DecodeBlock(stored.data(), reinterpret_cast<const unsigned char*>(digestText.data()),
                                  static_cast<int>(digestText.size()));
    // EVP_DecodeBlock gives -1 for malformed text and counts padding as decoded bytes, so a
    // 20-byte digest comes back as 21. That is why the test is for too few bytes and not for an
    // exact length.
    if (n < SHA_DIGEST_LENGTH) return false;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), digest);
    // The comparison takes the same time wherever the digests differ, and covers the 20 digest
    // bytes without the padding byte.
    const bool same = CRYPTO_memcmp(digest, stored.data(), SHA_DIGEST_LENGTH) == 0;
    OPENSSL_cleanse(digest, sizeof digest);
    return same;
}

// --- the card check --------------------------------------------------------------

uint8_t TAutomatSaleServices::CheckCard(TPumpAutomat& automat, const uint8_t* data, int length, TPump*& pumpOut) {
    // Answers 0 once the order is on the pump, otherwise the code of the first test that failed,
    // so the order of the tests decides which reason the automat is given. pumpOut stays null on a
    // refusal. An exception is turned into 16 by ProcessAnswerAskState.
    pumpOut = nullptr;
    TFuelSubsystem* root = GetFuelSubsystem();
    if (!root) return 16;
    TPumpsList& pumps = root->Pumps();
    if (length < 5) throw EAutomatCheck("short card request");
    TPump* pump = FindPumpByNumber(pumps, static_cast<int8_t>(data[2]));
    TTank* tank = FindTankByNumber(root->Tanks(), static_cast<int8_t>(data[3]));
    if (automat.Active == 0) return 16;
    if (!pump) return 11;
    const int32_t pumpNumber = pump->Number();
    // Spec holds one bit for each pump the automat serves, pump n at bit n - 1: pump 3 needs bit
    // value 4. The range test comes first because it keeps the shift valid.
    if (pumpNumber < 1 || pumpNumber > 31 || (automat.Spec & (1 << (pumpNumber - 1))) == 0) return 17;
    const int kind = data[4];
    if (kind != 0 && kind != 1) return 18;
    const bool local = kind == 1;
    if (!tank || tank->IsBlocked()) return 14;
    // An automat order already on the pump is no reason for refusal yet; the passes below settle
    // it or refuse for it.
    if (pump->IsBlocked() || pump->Status().State() != PumpIdle ||
        (pump->IsOrderReserved() && pump->OrderSource() != 2) || pump->Fillings().HasCurrentOrder())
        return 1;

    TAutomatCardRequest request;
    if (!ReadAutomatCardRequest(data, length, request)) throw EAutomatCheck("card request unreadable");

    TAutomatClient client;
    if (local) {
        // A local card is not looked up: the sum in the request stands in for both the credit rest
        // and the limit of one sale, and the client code is worked out from the card number.
        client.creditRest = request.sum;
        client.clientCode = LocalCardClientCode(request.card);
        client.subclientCode = client.clientCode;
        client.checkLimit = request.sum;
    } else {
        TCreditClientFull full;
        // The lookup gets at most the first 40 characters of the card. A missing credit service
        // and a failed lookup give the same answer.
        if (!Credit || !Credit->CheckClientFull(CreditKeyCard, request.card.substr(0, 40), full)) return 9;
        client = FromCredit(full);
        if ((client.payMask & PayMaskCredit) == 0) return 19;
    }
    const double now = platform::Now();
    if (!client.cardActive) return 5;
    // A date of 0 means no end of validity; the same holds for the client's date below.
    if (client.cardValid != 0 && client.cardValid < now) return 4;
    if (!client.clientActive) return 8;
    if (client.clientValid != 0 && client.clientValid < now) return 3;

    // Only pumps that hold an automat order take part: a pump without one
    // reads code 0 and would match every client whose code is not a number.
    const int32_t code = Number(client.clientCode), subcode = Number(client.subclientCode);
    // This pass changes nothing: it refuses when the same client has an automat order under
    // another subclient, before the next pass books or drops anything.
    for (int i = pumps.Count() - 1; i >= 0; --i) {
        TResumedFillings& f = pumps.Get(i)->Fillings();
        if (!f.HasAutomatOrder()) continue;
        const tagAutomatOrderItemData d = f.AutomatOrder()->Data();
        if (d.code == code && d.subcode != subcode) return 15;
    }
    // The requesting pump's nozzle on the chosen tank, last first.
    auto nozzleOnTank = [&]() -> int32_t {
        const TItems<TNozzle>& nozzles = pump->Nozzles();
        for (int i = nozzles.Count() - 1; i >= 0; --i)
            if (nozzles.Get(i)->TankNumber() == tank->Number()) return nozzles.Get(i)->NozzleNumber();
        throw EAutomatCheck("the pump has no nozzle on the chosen tank");
    };
    // Settles one earlier order of this client, matched by code or by subcode, and stops there. If
    // that pump is not idle the request is refused.
    for (int i = pumps.Count() - 1; i >= 0; --i) {
        TPump& other = *pumps.Get(i);
        TResumedFillings& f = other.Fillings();
        if (!f.HasAutomatOrder()) continue;
        const tagAutomatOrderItemData d = f.AutomatOrder()->Data();
        if (d.code != code && d.subcode != subcode) continue;
        if (other.Status().State() != PumpIdle) return 15;
        if (request.card.empty()) {
            // Without a card text the earlier order is dropped unbooked.
            f.DropAutomatOrder();
        } else if (CompleteAutomatOrder(other, nozzleOnTank())) {
            // The order goes first and its booking second. A stop between the two leaves a file
            // without an order, which SettleKept removes; the other way round an order without a
            // booking would be left and booked anew under a new guid.
            f.DropAutomatOrder();
            Forget(other);
        }
        break;
    }
    // An order still on the pump blocks another client; one whose code is 0 or this client's own
    // does not.
    if (pump->Fillings().HasAutomatOrder()) {
        const tagAutomatOrderItemData d = pump->Fillings().AutomatOrder()->Data();
        if (d.code != 0 && d.code != code) return 1;
    }
    // Only credit clients bring a digest to compare with, filled in by FromCredit.
    if (!local && !AutomatPinMatches(request.pin, client.pinDigest)) return 2;

    TFuel* fuel = tank->GetFuel();
    if (!fuel) throw EAutomatCheck("the tank has no fuel");
    if (!PolicyAllowsFuel(Goods, Policy, *fuel, client.policy)) return 10;
    const int32_t nozzle = nozzleOnTank();

    // Money is in hundredths, and the smallest bound wins; a limit of 0 means no limit. With a
    // rest of 50000 and a day limit of 30000 of which 12000 is used, 18000 remains. A limit
    // already used up gives 0 or less, which ends as answer 20.
    int64_t money = client.creditRest.value;
    if (client.dayLimit.value != 0)
        money = MinCents(money, int64_t(client.dayLimit.value) - client.dayTurnover.value);
    if (client.monthLimit.value != 0)
        money = MinCents(money, int64_t(client.monthLimit.value) - client.monthTurnover.value);
    if (client.checkLimit.value != 0) money = MinCents(money, client.checkLimit.value);

    const TFuelPrice price = fuel->Price();
    // Guards the division that follows. The price counts in thousandths: 3000 cents at 1.500,
    // value 1500, give 3000 * 10000 / 1500 = 20000, which is 20 litres.
    if (price.value <= 0) throw EAutomatCheck("the fuel has no price");
    // Whole thousandths of a litre the money pays for, never more.
    const int64_t byMoney = money * 10000 / price.value;
    const int64_t rest = tank->GetRest().value;
    // Minimum is in litres and the rest in thousandths, so it is scaled and rounded: 12.5 becomes
    // 12500. The result is negative when the tank is already below its minimum.
    const int64_t aboveMinimum = rest - static_cast<int64_t>(tank->Minimum() * 1000.0 + 0.5);
    int64_t q = std::min(std::min(byMoney, int64_t(pump->MaximumOrder().value)), rest);
    q = std::min(aboveMinimum, q);
    // An empty tank is told before lack of money, so a request that fails on both gets 13.
    if (rest == 0) return 13;
    if (byMoney <= 0) return 20;
    // A quantity equal to the pump's minimum order is refused as well; it has to be above it.
    if (q <= pump->MinimumOrder().value || q <= 0) return 13;

    TQuantity quantity;
    quantity.value = static_cast<int32_t>(q);
    const TSumm sum = TBaseFinance::Multiply(quantity, price);
    TSumm credit;
    // The credit handed to the order is what the limits leave, not the client's full rest, clamped
    // because the field has 32 bits.
    credit.value = static_cast<int32_t>(std::clamp<int64_t>(money, INT32_MIN, INT32_MAX));
    const uint32_t now32 = static_cast<uint32_t>(root->TickClock());
    // The card text goes with the order for a local card only. Prepare relies on this: an empty
    // card there means a credit sale.
    pump->Fillings().SetAutomatOrder(nozzle, quantity, sum, automat.Number(), client.clientCode, client.subclientCode,
                                     credit, now32, local ? request.card : std::string());
    pumpOut = pump;
    return 0;
}

// The lock is held across the check, the answer and the release, so the pump cannot change hands
// between them for other holders of the lock.
void TAutomatSaleServices::ProcessAnswerAskState(TPumpAutomatCommand& slot, const uint8_t* data, int length) {
    TFuelLockGuard guard;
    TPumpAutomat& automat = slot.Automat();
    TPump* pump = nullptr;
    uint8_t result = 16;
    try {
        result = CheckCard(automat, data, length, pump);
    } catch (const std::exception& e) {
        // Nothing the check raises carries the card or the PIN: the credit
        // lookup and the tables name neither in their messages.
        ProgramLogs().WriteErrorLog("ProcessAnswer_AskState_Done", e.what(), LogError);
        automat.Status.SetState(6, automat.Status.Snapshot().stateValue);
        result = 16;
        pump = nullptr;
    }
    // The automat gets an answer on every path, with 16 standing for a check that raised.
    slot.SendAuthResult(result);
    // The automat's reservation gives way to its order; only its own.
    if (result == 0 && pump) pump->ReleaseForAutomat(automat.Number());
}

// --- the booking -----------------------------------------------------------------

namespace {

// The tank's rest as the device holds it now, not the model's copy.
TQuantity DeviceRest(TFuelFiscal& device, int32_t tank) {
    // Send and SettleKept both read the rest through here, so the two values they compare went
    // through the same conversion to thousandths.
    TQuantity rest;
    rest.FromDouble(device.GetTank(TankNumberToIndex(tank)).rest);
    return rest;
}

// The file name depends on the pump number alone, so a pump has one kept booking and later stages
// are written under the same name.
bool KeepBooking(const TAutomatBooking& booking) {
    return WriteKept(TAutomatBooking::FileName(booking.pump), booking.Serialize());
}

}  // namespace

// Makes the whole booking in memory without asking the device for a sale or writing a journal. A
// negative mode means a filling took place; any other value closes the order with 0 litres. Gives
// nullopt when the nozzle, tank, fuel or goods row is missing.
std::optional<TAutomatSaleServices::TOpenBooking> TAutomatSaleServices::Prepare(TPump& pump, int32_t mode,
                                                                                  const tagAutomatOrderItemData& order) {
    TFuelSubsystem* root = GetFuelSubsystem();
    const int32_t automatNumber = order.automat;
    // The nozzle number is in the low four bits: 0x12 means nozzle 2.
    const int32_t orderNozzle = order.nozzle & 0x0F;
    // The receipt number is the automat's counter; it moves on once the
    // booking is made whole (or found to book nothing), so a booking that
    // cannot be made does not use up numbers while it is tried again.
    int32_t counter = 0;
    // Stays false when the table or the automat's row is missing; the receipt number is then 0 and
    // no counter is moved.
    bool counted = false;
    auto moveCounter = [&] {
        TZirAutomat* table = root->AutomatTable;
        if (!table) return;
        try {
            table->OpenIfExists();
            // The row has to be located again because the table was closed after the counter was
            // read.
            if (table->LocateNumber(automatNumber)) {
                table->Table().Edit();
                table->SetFieldValue("Check", platform::Variant(counter + 1));
                table->Post();
            }
        } catch (...) {
            table->Close();
            throw;
        }
        table->Close();
    };
    if (TZirAutomat* table = root->AutomatTable) {
        try {
            table->OpenIfExists();
            if (table->LocateNumber(automatNumber)) {
                counter = table->GetFieldValue("Check").AsInteger();
                counted = true;
            }
        } catch (...) {
            table->Close();
            throw;
        }
        table->Close();
    }

    auto check = std::make_unique<TCheck>();
    TCheckHead& head = *check->head;
    head.type = HeadSale;
    head.dateTime = platform::Now();
    head.number.value = counter;
    // The guid is made once and travels with the booking, in memory and on disk; a retry with a
    // new one would not be recognised in the sale journal.
    head.checkGuid = NewGuidText();
    TCustomerData& customer = head.customer;
    customer.code = std::to_string(order.code);
    customer.subclientCode = std::to_string(order.subcode);
    // 1 is a sale by local card, 4 a sale on credit. The payment line, the device's payment kind
    // and the type in the journal row follow from it.
    const int32_t payMode = order.card.empty() ? 4 : 1;
    std::string cardText;
    if (!order.card.empty()) {
        cardText = order.card;
    } else {
        TZirSubclients sub;
        TZirCustomer people;
        try {
            sub.Open(DataFolder);
            // Goes from the subclient to its client through idclient. If either is not found the
            // sale is still booked, with the names and the card text left empty.
            if (sub.LocateCode(customer.subclientCode)) {
                people.Open(DataFolder);
                people.OpenIfExists();
                const std::string id = std::to_string(sub.GetFieldValue("idclient").AsInteger());
                if (people.IsActive() && people.Locate("id", platform::Variant(id))) {
                    auto s = [&](const char* f) { return sub.GetFieldValue(f); };
                    auto k = [&](const char* f) { return people.GetFieldValue(f); };
                    customer.name = platform::TrimRight(k("name").AsString());
                    customer.address = platform::TrimRight(k("addr").AsString());
                    customer.note = platform::TrimRight(s("Note").AsString());
                    customer.regCode.SetText(platform::TrimRight(k("reg_num").AsString()));
                    customer.card.key = std::to_string(s("idcard").AsInt64());
                    customer.card.number = std::to_string(s("numbercard").AsInt64());
                    customer.card.pays = s("Payments").AsInteger();
                    customer.id = Number(platform::TrimRight(k("id").AsString()));
                    customer.subclientId = s("id").AsInteger();
                    // A nonzero Price_policy_c takes the client's policy, zero the subclient's
                    // own. It has to be set before ApplyPolicyToCheck works out the discount.
                    customer.policy = s("Price_policy_c").AsInteger() != 0 ? k("c_policy").AsInteger()
                                                                          : s("Price_policy").AsInteger();
                    cardText = platform::TrimRight(s("intcard").AsString());
                }
            }
        } catch (...) {
            sub.Close();
            people.Close();
            throw;
        }
        sub.Close();
        people.Close();
    }
    if (!order.card.empty()) customer.card.number = order.card;

    TNozzle* nozzle = pump.GetNozzle(orderNozzle);
    TTank* tank = nozzle ? nozzle->GetTank() : nullptr;
    TFuel* fuel = pump.GetNozzleFuel(orderNozzle);
    TZirCode* goods = Goods;
    // Nothing can be booked here, so the number is used up and CompleteAutomatOrder reports
    // success instead of trying again.
    if (!nozzle || !tank || !fuel || !FindFuelGoods(goods, *fuel)) {
        if (counted) moveCounter();
        return std::nullopt;
    }
    // One snapshot serves for volume, sum and nozzle, so they belong to the same moment.
    const TPumpStatusSnapshot status = pump.Status().Snapshot();
    auto line = std::make_unique<TCheckItem>();
    line->code.id = goods->GetId();
    line->code.code = fuel->Code();
    line->code.name = goods->GetCheckName();
    line->code.unit = goods->GetUnit();
    line->code.type = goods->GetType();
    line->code.taxNumber = goods->GetTax();
    line->taxNumber = goods->GetTax();
    // What the pump poured is sold at the price it poured at: the pump's sum
    // for its volume, whatever the fuel costs now.
    TFuelPrice price = fuel->Price();
    if (mode < 0)
        if (const std::optional<TFuelPrice> poured = PricePouredAt(status.sum, status.volume)) price = *poured;
    line->price = price;
    line->code.sourcePrice = price;
    line->depart.number = SaleSettings().CodeTypeValue(line->code.type);
    // For an order closed without a filling the quantity keeps its default, which makes the
    // receipt of 0 litres.
    if (mode < 0) line->quantity.Assign(status.volume);
    line->pump = pump.Number();
    line->nozzle = orderNozzle;
    line->fillingId = 0;
    TCheckItem& item = *line;
    check->items->Add(std::move(line));
    check->state = CheckGoodsEntry;
    // The line must already be in the receipt, and the sums must be read afterwards, since the
    // discounted sum depends on the policy.
    if (Policy) ApplyPolicyToCheck(*check, *Policy);
    const TSumm lineSum = item.GetSum();
    const TSumm discounted = item.GetDiscountedSum();
    check->pays->Add(std::make_unique<TCheckPayItem>(payMode, discounted));
    const TSumm discount = TSumm::Difference(lineSum, discounted);

    TOpenBooking open;
    TAutomatBooking& b = open.booking;
    b.pump = pump.Number();
    b.fiscal = mode < 0;
    // The device counts from 0, so pump 3 is sent as 2.
    b.pumpIndex = pump.Number() - 1;
    b.nozzleIndex = status.nozzle - 1;
    b.quantity.Assign(item.quantity);
    // The sum before the discount; Send passes the discount separately.
    b.sum = lineSum;
    b.discount = discount;
    b.payKind = payMode == 4 ? 13 : 10;
    b.tank = tank->Number();
    // Every value of both journals is known before the device is asked: a
    // sale whose records cannot be made is not registered either.
    b.receipt = check->BuildJournalRecord(true);
    TAutomatJournalRow& r = b.row;
    // discPcnt holds either a percentage or an amount, and discType tells which: 0 for a
    // percentage, 1 for an amount.
    const bool percent = item.discount.percent.value != 0;
    if (percent)
        r.discPcnt.Assign(item.discount.percent);
    else
        r.discPcnt.Assign(item.discount.amount);
    // Despite its name taxSumm receives the tax rate the fiscal device reports, and keeps its
    // default when there is no device.
    if (TFiscal* fiscal = CurrentFiscalDevice()) r.taxSumm.Assign(fiscal->GetTaxRate(item.taxNumber));
    r.automat = automatNumber;
    r.pump = pump.Number();
    r.fuel = tank->Number();
    r.depart = 1;
    r.quantity.Assign(item.quantity);
    r.summ = check->GetItemsTotal();
    r.discType = percent ? 0 : 1;
    r.discSumm = discount;
    // Turns the tax number into a letter: 1 gives 65, 'A', and 2 gives 'B'.
    r.taxCod = static_cast<uint8_t>(64 + item.taxNumber);
    r.type = payMode == 1 ? 1 : 0;
    r.number = counter;
    r.subClient = order.subcode;
    r.payType = payMode;
    r.price = price;
    r.date = head.dateTime;
    r.card = cardText;
    r.clientName = customer.name;
    r.clientAddr = customer.address;
    r.clientReg = customer.regCode.ToString();
    r.client = r.clientReg;
    r.clientNote = customer.note;
    // An exception before this point leaves the counter alone, and the next attempt takes the same
    // number.
    if (counted) moveCounter();
    open.check = std::move(check);
    return open;
}

// Moves the stage from Prepared through Sending to Registered. Call it only for a fiscal booking
// that is not yet Registered, as CompleteAutomatOrder does; it does not test this itself.
void TAutomatSaleServices::Send(TAutomatBooking& b) {
    TFuelFiscal* device = GetFuelFiscal();
    if (!device) throw EAutomatCheck("no fuel fiscal device");
    device->WithTanksStill([&] {
        // With no tank moving meanwhile, the rest before the sale and the
        // rest after it tell whether the device took the sale.
        b.restBefore = DeviceRest(*device, b.tank);
        b.stage = TAutomatBooking::Sending;
        // The Sending stage and the rest before the sale must be on disk before the device is
        // asked, or a stop during the call would leave nothing to judge by. If they cannot be
        // written the stage goes back and the device is not asked.
        if (!KeepBooking(b)) {
            b.stage = TAutomatBooking::Prepared;
            throw EAutomatCheck("the automat sale cannot be kept on disk; it is not sent to the fiscal device");
        }
        try {
            device->AutomatSale(b.pumpIndex, b.nozzleIndex, b.quantity, b.sum, 2,
                                -static_cast<double>(b.discount.AsFloat()), b.payKind);
        } catch (...) {
            // Refused: the device did not take it.
            b.stage = TAutomatBooking::Prepared;
            // The result may be ignored: if the file still says Sending, the unchanged rest of the
            // tank leads SettleKept back to Prepared.
            KeepBooking(b);
            throw;
        }
    });
    b.stage = TAutomatBooking::Registered;
    // Not kept now, the rest of the tank still tells it at the next start.
    KeepBooking(b);
}

// May run again after failing halfway: the guid and the pair of automat and number keep out what
// is already written.
void TAutomatSaleServices::Write(TOpenBooking& open) {
    TFuelSubsystem* root = GetFuelSubsystem();
    const TAutomatBooking& b = open.booking;
    {
        std::lock_guard<std::recursive_mutex> lock(JournalLock());
        TZirJournal* journal = CompletionPeers().Journal();
        if (!journal) throw EAutomatCheck("the sale journal is not open");
        // AfterStoreMoves runs only when the record was stored by this call and the receipt object
        // exists; a booking read back from disk has no such object.
        if (unstored::StoreOnce(*journal, b.receipt) && open.check) open.check->AfterStoreMoves();
    }
    if (TZirAutomatJournal* journal = root->AutomatJournalTable) {
        const TAutomatJournalRow& r = b.row;
        if (!journal->HasSale(r.automat, r.number))
            journal->AppendSale(r.automat, r.pump, r.fuel, r.depart, r.quantity, r.summ, r.discType, r.discPcnt,
                                r.discSumm, r.taxCod, r.taxSumm, r.type, r.number, r.subClient, r.payType, r.price,
                                r.date, r.card, r.clientName, r.clientAddr, r.clientReg, r.client, r.clientNote);
    }
    if (TPumpAutomat* automat = FindAutomatByNumber(root->Automats(), b.row.automat)) automat->Status.SetJournalPending();
    if (TTank* tank = FindTankByNumber(root->Tanks(), b.tank)) tank->Invalidate();
}

// True means the caller may drop the order, because it is booked or there is nothing to book; this
// method does not drop it. False leaves the booking in open_, if it was made, for the next call.
bool TAutomatSaleServices::CompleteAutomatOrder(TPump& pump, int32_t mode) {
    TFuelLockGuard guard;
    TFuelSubsystem* root = GetFuelSubsystem();
    TResumedFillings& fillings = pump.Fillings();
    // Nothing to book: the order was booked and dropped already (a second
    // report of the same filling), or never was.
    if (!root || !fillings.HasAutomatOrder()) return true;
    const tagAutomatOrderItemData order = fillings.AutomatOrder()->Data();
    TPumpAutomat* automat = FindAutomatByNumber(root->Automats(), order.automat);
    bool result = true;
    try {
        // A booking already begun is taken up as it is; mode and the pump's present readings are
        // not looked at again.
        auto open = open_.find(pump.Number());
        if (open == open_.end()) {
            std::optional<TOpenBooking> made = Prepare(pump, mode, order);
            if (!made) {
                told_.erase(pump.Number());
                if (TriggerUpload) TriggerUpload();
                return true;
            }
            // Stored before any step that can reach the device, so a later failure resumes with
            // the same guid, number and sums.
            open = open_.emplace(pump.Number(), std::move(*made)).first;
        }
        TOpenBooking& booking = open->second;
        // Nothing leaves the program before the booking is on disk.
        if (!booking.kept) {
            if (!KeepBooking(booking.booking)) throw EAutomatCheck("the automat sale cannot be kept on disk");
            booking.kept = true;
        }
        if (booking.booking.fiscal && booking.booking.stage != TAutomatBooking::Registered) Send(booking.booking);
        // While the order is still there a further report finds the flag set and passes over the
        // journals.
        if (!booking.written) {
            Write(booking);
            booking.written = true;
        }
        told_.erase(pump.Number());
    } catch (const std::exception& e) {
        result = false;
        if (automat) automat->Status.SetState(6, automat->Status.Snapshot().stateValue);
        // The same failure at every report of the filling is told once.
        std::string& told = told_[pump.Number()];
        // A different message is logged again, and a success clears the entry, so the same failure
        // after a success is told anew.
        if (told != e.what()) {
            told = e.what();
            ProgramLogs().WriteErrorLog("CompleteAutomatOrder", e.what(), LogError);
        }
    }
    if (TriggerUpload) TriggerUpload();
    return result;
}

// Call it after the order is dropped. With the order still in place the next report would find no
// booking and make a second one.
void TAutomatSaleServices::Forget(TPump& pump) {
    TFuelLockGuard guard;
    told_.erase(pump.Number());
    open_.erase(pump.Number());
    RemoveKept(TAutomatBooking::FileName(pump.Number()));
}

// Meant to run before fillings are reported: it puts the kept bookings into open_, where
// CompleteAutomatOrder finds them instead of preparing new ones.
void TAutomatSaleServices::SettleKept() {
    TFuelLockGuard guard;
    TFuelSubsystem* root = GetFuelSubsystem();
    if (!root) return;
    for (const std::string& name : KeptNames("AutomatSale_")) {
        const std::optional<std::string> text = ReadKept(name);
        if (!text) continue;
        TAutomatBooking b;
        try {
            b = TAutomatBooking::Parse(*text);
        } catch (const std::exception& e) {
            ProgramLogs().WriteErrorLog("CompleteAutomatOrder", name + " is not whole (" + e.what() + "); it is dropped",
                                        LogError);
            RemoveKept(name);
            continue;
        }
        TPump* pump = FindPumpByNumber(root->Pumps(), b.pump);
        // Its order goes only once the booking is over.
        if (!pump || !pump->Fillings().HasAutomatOrder()) {
            RemoveKept(name);
            continue;
        }
        if (b.fiscal && b.stage == TAutomatBooking::Sending) {
            // The device was asked and its answer never seen: nothing has
            // moved the tank since, so its rest tells. When it cannot tell,
            // the sale counts as registered: never registered twice.
            std::string unknown;
            try {
                TFuelFiscal* device = GetFuelFiscal();
                if (!device) throw EAutomatCheck("no fuel fiscal device");
                const TQuantity rest = DeviceRest(*device, b.tank);
                // With 500000 before the sale and 20000 sold, a rest of 480000 means registered,
                // 500000 means not taken, and 490000 cannot be told.
                if (int64_t(rest.value) == int64_t(b.restBefore.value) - b.quantity.value)
                    b.stage = TAutomatBooking::Registered;
                else if (rest.value == b.restBefore.value)
                    b.stage = TAutomatBooking::Prepared;
                else
                    unknown = "tank " + std::to_string(b.tank) + " moved by other than the sale";
            } catch (const std::exception& e) {
                unknown = e.what();
            }
            if (!unknown.empty()) {
                b.stage = TAutomatBooking::Registered;
                ProgramLogs().WriteErrorLog("CompleteAutomatOrder",
                                            "pump " + std::to_string(b.pump) +
                                                ": whether the fiscal device took the automat sale cannot be told (" +
                                                unknown + "); it counts as registered",
                                            LogError);
            }
            // The verdict goes to disk at once, so another start does not compare against a tank
            // that has moved in the meantime.
            KeepBooking(b);
        }
        // written is not restored, so Write runs again and relies on its own tests to pass over
        // what the journals already hold.
        TOpenBooking open;
        open.booking = b;
        open.kept = true;
        open_[b.pump] = std::move(open);
    }
}

}  // namespace FuelSubsystem
