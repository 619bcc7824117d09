/*
 * Keeps the receipt's customer and card, fills them from table rows, checks a typed PIN against a
 * stored digest and builds the customer block for printing. The load and set methods overwrite
 * only part of the object, so a field they do not cover keeps its earlier value. The PIN checks
 * combine the stored digest, the typed PIN and whether a PIN pad is available. Printing changes no
 * field and ends with the card's own lines.
 */
#include "receipt/customer.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <vector>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "platform/base/exception.h"
#include "receipt/receipt_fiscal.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "receipt/receipt_links.h"

namespace {

using Digest = unsigned char[SHA_DIGEST_LENGTH];

void Sha1(std::string_view text, Digest digest) {
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
}

// One bonus line of the customer block: the label and the amount, the
// amount ending the line at the device's line width. The blank after the
// label stays even where label and amount fill the width exactly.
std::string BonusLine(const std::string& label, const TSumm& amount) {
    return PadToWidth(label + " ", amount.ToString() + " \n", ReceiptFiscal().GetLineWidth());
}

}  // namespace

std::string PinDigestText(std::string_view pin) {
    Digest digest;
    Sha1(pin, digest);
    // Base64 turns each started group of 3 bytes into 4 characters: 20 bytes make 7 groups, so 28
    // characters, and the extra byte takes the terminating zero that EVP_EncodeBlock writes but
    // does not count in n.
    unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

void TCardData::Load() {
    const TCardRow row = ReceiptTables().CurrentCard();
    key = row.key;
    number = row.number;
    discount.SetNumber(static_cast<float>(row.discount), 0);
    userData = row.userData;
    pays = row.pays;
    print = row.print;
}

void TCardData::Clear() {
    key.clear();
    number.clear();
    discount.SetNumber(0, 0);
}

std::string TCardData::ToString() const {
    const TReceiptSettings& settings = ReceiptSettings();
    if (settings.oskelProfile) {
        // In this profile the card shows its number alone, and only when it reads as an integer of
        // 1 or more: "17" prints, while "0" or text that falls back to the default 0 prints
        // nothing.
        if (settings.printInfoCard && platform::StrToIntDef(number, 0) >= 1) return FormatText("CardDataNumber", number);
        return {};
    }
    // Without a key the card counts as absent, even if a number or user data is still held.
    if (key.empty()) return {};
    std::string text = FormatText("CardDataKey", key) + FormatText("CardDataNumber", number);
    if (print != 2) text += FormatText("CardUserData", userData);
    return text;
}

void TCustomerData::Clear() {
    id = 0;
    subclientId = 0;
    for (std::string* text : {&code, &subclientCode, &name, &address, &documentNumber, &note, &pinDigest, &policyName,
                              &allowedPaysText, &creditText, &memo, &pin})
        text->clear();
    regCode.SetText("");
    policy = 0;
    for (TSumm* amount : {&creditRest, &monthLimit, &dayLimit, &checkLimit, &monthSales, &daySales, &bonusStart,
                          &bonusAdded, &bonusUsed})
        amount->value = 0;
    payMask = 0;
    creditFlags = 0;
    bonusPaid = 0;
    bonusLoaded = 0;
    card.Clear();
    loaded = 0;
    ReceiptPeers().EndPinEntry();
}

void TCustomerData::LoadFromDataset() {
    const TCustomerRow row = ReceiptTables().CurrentCustomer();
    id = row.id;
    code = row.code;
    name = row.name;
    address = row.address;
    regCode.SetText(row.regNum);
    policy = row.policy;
    memo = row.memo;
}

void TCustomerData::SetValues(std::string_view idText, std::string_view c, std::string_view n, std::string_view a,
                              std::string_view r, std::string_view d) {
    // The id is converted first, so a conversion that throws leaves the other fields as they were.
    id = platform::StrToInt(idText);
    code = std::string(c);
    name = std::string(n);
    address = std::string(a);
    regCode.SetText(r);
    documentNumber = std::string(d);
    if (auto found = ReceiptTables().CustomerMemo(id)) memo = *found;
}

bool TCustomerData::LocateByIdText(int32_t number) {
    const auto row = ReceiptTables().FindCustomerByIid(number);
    if (!row) return false;
    SetValues(platform::IntToStr(number), row->code, row->name, row->address, row->regNum, "");
    SetLoaded(true);
    return true;
}

void TCustomerData::SetLoaded(bool flag) {
    loaded = flag ? 1 : 0;
    // Setting the flag also sets the two lowest bits of payMask; clearing it leaves payMask as it
    // is.
    if (flag) payMask = 3;
}

bool TCustomerData::IsPinValid() const {
    if (pinDigest.empty()) return true;
    // A protected card is not let through just because no PIN can be typed.
    if (!ReceiptPeers().PinPadAvailable()) return false;
    // EVP_DecodeBlock writes 3 bytes for every 4 characters and counts padding as data: a
    // 28-character digest gives 21 bytes, the last a zero from the padding.
    std::vector<unsigned char> stored(3 * ((pinDigest.size() + 3) / 4) + 1);
    const int n = EVP_DecodeBlock(stored.data(), reinterpret_cast<const unsigned char*>(pinDigest.data()),
                                  static_cast<int>(pinDigest.size()));
    // Because of that extra byte the test is for fewer than 20, not for exactly 20. It also
    // catches the -1 returned for malformed Base64 and keeps memcmp off bytes that were never
    // decoded.
    if (n < SHA_DIGEST_LENGTH) return false;
    Digest typed;
    Sha1(pin, typed);
    return std::memcmp(typed, stored.data(), SHA_DIGEST_LENGTH) == 0;
}

// Tells only whether typing is still outstanding, not whether the PIN is right: after any PIN is
// typed this is true, and IsPinValid decides.
bool TCustomerData::IsPinNotNeeded() const {
    return !(ReceiptPeers().PinPadAvailable() && !pinDigest.empty() && pin.empty());
}

bool TCustomerData::IsPinUnenterable() const { return !pinDigest.empty() && !ReceiptPeers().PinPadAvailable(); }

void TCustomerData::CheckPinCanBeEntered() const {
    if (IsPinUnenterable()) throw platform::Exception(MessageText("AskPin"));
}

std::string TCustomerData::ToString() const {
    const TReceiptSettings& settings = ReceiptSettings();
    const std::string& codeShown = settings.fuelSubsystem ? subclientCode : code;
    const std::string regText = regCode.ToString();
    std::string text;
    // This layout prints the chosen fields and the card, and returns before the memo, note and
    // bonus lines.
    if (settings.oskelProfile) {
        if (settings.printInfoCode) text += FormatText("CustomerDataCode", codeShown);
        if (settings.printInfoName) text += FormatText("CustomerDataName", name);
        if (settings.printInfoAddress) text += FormatText("CustomerDataAddress", address);
        if (settings.printInfoRegCode) text += FormatText("CustomerDataRegCode", regText);
        if (settings.printInfoPpr) text += FormatText("CustomerDataPprNum", documentNumber);
        return text + card.ToString();
    }
    text += FormatText("CustomerDataCode", codeShown);
    text += FormatText("CustomerDataName", name);
    text += FormatText("CustomerDataAddress", address);
    text += FormatText("CustomerDataRegCode", regText);
    text += FormatText("CustomerDataPprNum", documentNumber);
    if (!memo.empty()) text += memo + "\n";
    if (!note.empty()) text += note + "\n";
    const std::string& label = settings.bonusCheckFooter;
    // Labels with Latvian letters are converted to code page 1257; the last label is plain ASCII
    // and needs no conversion. With start 10, added 3 and used 1 the three lines show 10, 2 and
    // 12; with start 0 only the middle line appears.
    if (!bonusStart.IsZero()) text += BonusLine(label + platform::Utf8ToCp1257(" atlikums sakumā"), bonusStart);
    if (!bonusAdded.IsZero() || !bonusUsed.IsZero())
        text += BonusLine(label + platform::Utf8ToCp1257(" kopsumma par čeku"), TSumm::Difference(bonusAdded, bonusUsed));
    if (!bonusStart.IsZero())
        text += BonusLine(label + " atlikums", TSumm::Difference(TSumm::Sum(bonusStart, bonusAdded), bonusUsed));
    return text + card.ToString();
}
