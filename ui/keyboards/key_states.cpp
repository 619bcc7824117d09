/*
 * Picks the layout variants for a shop kind and adapts single key records to the program's state.
 * KeyStateUpdate changes one record in place: with the fuel profile the pay-key rules run first,
 * then the rules chosen by command number, and last the rights check, which can only disable. The
 * answers come through TKeyStateSource, whose text and folder questions have their defaults here.
 * A question that throws ends the update of that key, so the order of the steps decides what the
 * key keeps.
 */
#include "ui/keyboards/key_states.h"

#include <exception>

#include "base/catalogue/messages.h"
#include "platform/format/format.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

// ---- profiles --------------------------------------------------------------

namespace {
// The numbers are those of the constructor's setting, which is stored without translation, so they
// must not be renumbered. QZN has no case of its own below and takes the default everywhere.
enum { KindStandard = 0, KindFuel = 1, KindTavrin = 2, KindQZN = 3, KindOskel = 4 };
}

// A setting outside 0..4, such as -1 or 7, becomes standard, so the switches below meet only known
// kinds.
TProfileLayouts::TProfileLayouts(int profileSetting, bool pays8)
    : kind_(profileSetting >= 0 && profileSetting <= 4 ? profileSetting : KindStandard), pays8_(pays8) {}

// QZN answers 0 like the standard kind; only Kind() still tells the two apart.
int TProfileLayouts::TypeId() const {
    switch (kind_) {
    case KindFuel: return 1;
    case KindTavrin: return 2;
    case KindOskel: return 4;
    default: return 0;
    }
}

TBuiltInLayout TProfileLayouts::StartCheckLayout() const {
    switch (kind_) {
    case KindFuel: return TBuiltInLayout::StartCheckFuel;
    case KindTavrin: return TBuiltInLayout::StartCheckTavrin;
    case KindOskel: return TBuiltInLayout::StartCheckOskel;
    default: return TBuiltInLayout::StartCheck;
    }
}

// Tavrin and QZN share the standard step layout.
TBuiltInLayout TProfileLayouts::StepLayout() const {
    switch (kind_) {
    case KindFuel: return TBuiltInLayout::StepFuel;
    case KindOskel: return TBuiltInLayout::StepOskel;
    default: return TBuiltInLayout::Step;
    }
}

// pays8_ counts only in the default case, for standard and QZN. Oskel gets the eight-key variant
// whatever the setting, and fuel and Tavrin have layouts of their own.
TBuiltInLayout TProfileLayouts::PayInfoLayout() const {
    switch (kind_) {
    case KindFuel: return TBuiltInLayout::PayInfoFuel;
    case KindTavrin: return TBuiltInLayout::PayInfoTavrin;
    case KindOskel: return TBuiltInLayout::PayInfo8;
    default: return pays8_ ? TBuiltInLayout::PayInfo8 : TBuiltInLayout::PayInfo;
    }
}

TBuiltInLayout TProfileLayouts::PayLayout() const {
    switch (kind_) {
    case KindFuel: return TBuiltInLayout::PayFuel;
    case KindOskel: return TBuiltInLayout::PayOskel;
    default: return TBuiltInLayout::Pay;
    }
}

TBuiltInLayout TProfileLayouts::ReportsLayout() const {
    return kind_ == KindFuel ? TBuiltInLayout::ReportsFuel : TBuiltInLayout::Reports;
}

TBuiltInLayout TProfileLayouts::SpecReportsLayout() const {
    return kind_ == KindFuel ? TBuiltInLayout::SpecReportsFuel : TBuiltInLayout::SpecReports;
}

// ---- state source defaults -------------------------------------------------

std::string TKeyStateSource::MessageText(std::string_view key) { return ::MessageText(key); }
// The leading :: reaches the global function; without it the member would call itself without end.
std::string TKeyStateSource::LoadResourceText(int id) { return ::LoadResourceText(id); }
std::string TKeyStateSource::StartFolder() { return platform::CurrentFolder(); }

// ---- key states ------------------------------------------------------------

namespace {

// The shift binds tighter than &, so bits count from 0: mask 5 has bits 0 and 2 set. A negative
// bit must not get here, which is why payBit < 0 is tested first below.
bool Bit(unsigned mask, int bit) { return (mask >> bit & 1u) != 0; }

// Captions in key records are code page 1257, while the literals in this source are UTF-8.
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// A currency key: the currency's name (or a fixed caption) when the fiscal
// device has it, else an empty, disabled key.
void CurrencyKey(tagFuncButtonData& key, TKeyStateSource& state, int n, const std::string* caption) {
    // Currencies count from 1. The enabled branch sets only the caption: a key disabled by an
    // earlier step stays disabled.
    if (state.IsCurrencyEnabled(n)) {
        key.caption = caption ? *caption : state.GetCurrencyName(n);
    } else {
        key.caption.clear();
        key.enabled = false;
    }
}

}  // namespace

// With a customer the customer's own mask decides, without one PayMask does. The two masks number
// their bits differently, and a number outside 25..35 leaves the key untouched.
void FuelPayKeyState(int number, tagFuncButtonData& key, TKeyStateSource& state) {
    const bool customer = state.CustomerId() != 0;
    const unsigned m = customer ? state.CustomerPayMask() : 0;
    const unsigned p = unsigned(state.PayMask());
    // Keys 26 to 29 stand for currencies 1 to 4, so key 27 asks about currency 2. With a customer
    // all four depend on bit 0 of the mask, the same bit as cash key 25; when it is clear they are
    // disabled and keep their caption.
    if (number >= 26 && number <= 29) {
        if (customer) {
            key.enabled = false;
            if (!Bit(m, 0)) return;
            key.enabled = true;
        }
        CurrencyKey(key, state, number - 25, nullptr);
        return;
    }
    struct Row {
        int number;
        int maskBit;      // bit of the customer's mask that allows the key
        const char* caption;   // caption with a customer (UTF-8), nullptr = keep
        int payBit;       // bit of PayMask that enables it without a customer, -1 = always
    };
    // Key 32, for example, needs bit 3 of the customer's mask, or bit 2 of PayMask without a
    // customer. A PayMask of 1 sets only bit 0, which no row uses, so without a customer keys 31
    // to 35 are then disabled while 25 and 30 are enabled.
    static const Row rows[] = {
        {25, 0, nullptr, -1},
        {30, 1, "Bezskaidra nauda", -1},
        {31, 2, "Talons", 1},
        {32, 3, "Uzņēm. patērinš", 2},
        {33, 4, "Kredits", 3},
        {34, 5, "Talons 2", 4},
        {35, 8, "Tehnologija", 7},
    };
    for (const Row& r : rows) {
        if (r.number != number) continue;
        if (customer) {
            key.enabled = false;
            if (Bit(m, r.maskBit)) {
                // Only key 25 has no caption in the table; its text comes from the catalogue.
                key.caption = r.caption ? Cp(r.caption) : state.MessageText("PayModeCash");
                key.enabled = true;
            }
        } else if (number == 35) {
            // The technology payment only for a receipt of fuel alone.
            if (!state.HasNonFuelLines()) {
                key.caption = Cp(r.caption);
                key.enabled = Bit(p, r.payBit);
            } else {
                key.enabled = false;
            }
        } else {
            // Set outright, so this can also enable a key whose record came disabled. The rights
            // check in KeyStateUpdate runs later and still has the last word.
            key.enabled = r.payBit < 0 || Bit(p, r.payBit);
        }
        return;
    }
}

void KeyStateUpdate(tagFuncButtonData& key, TKeyStateSource& state) {
    try {
        if (state.IsOilProfile()) FuelPayKeyState(key.code, key, state);
        // The rules below go by this copy, while KeyRoleCheck reads key.code. A scales key turned
        // from 22 into 1015 is therefore checked as 1015.
        const int c = key.code;
        if (c == 9) {
            // The sense is the reverse of KeyRoleCheck: here the operation being allowed is what
            // disables the key.
            if (state.IsOperationAllowed("nopaypanel")) key.enabled = false;
        } else if (c == 18) {
            if (state.HasFuelSubsystem()) key.enabled = false;
        } else if (c == 22) {
            if (!state.IsScalesLoaded()) key.enabled = false;
            if (state.HasFuelSubsystem()) {
                // On a fuel station the scales key gives a money discount.
                key.code = 1015;
                // Must follow the scales test above, whose disabling it overrides: the key in its
                // new role does not need the scales.
                key.enabled = true;
                key.caption = state.MessageText("KeyDiscountMoney");
            }
        } else if (c >= 26 && c <= 29) {
            // With the fuel profile FuelPayKeyState has already settled these keys, the customer's
            // mask included.
            if (!state.IsOilProfile()) CurrencyKey(key, state, c - 25, nullptr);
        } else if (c == 122) {
            if (!state.IsPointTicketBound()) {
                key.enabled = false;
                key.hidden = true;
            }
        } else if (c == 145) {
            if (!state.IsCorrectionInProgress()) key.enabled = false;
        } else if (c >= 170 && c <= 172) {
            // The collection key names its currency ("Collection %s").
            const int n = c - 169;
            std::string caption = state.MessageText("CurrInkasKey");
            if (state.IsCurrencyEnabled(n)) {
                // Caught here and not by the outer handler, so a text that fails to format still
                // gets its currency state and the rights check.
                try {
                    caption = platform::Format(caption, {state.GetCurrencyName(n)});
                } catch (const std::exception&) {
                    // A language module's text that does not take the name: shown as it is.
                }
            }
            CurrencyKey(key, state, n, &caption);
        } else if (c >= 191 && c <= 193) {
            const std::string caption = state.MessageText("KeyExchangeCurr");
            CurrencyKey(key, state, c - 190, &caption);
        } else if (c == 199) {
            // One enabled currency out of the three is enough, and the key is then enabled even if
            // its record came disabled.
            key.enabled = state.IsCurrencyEnabled(1) || state.IsCurrencyEnabled(2) || state.IsCurrencyEnabled(3);
        } else if (c >= 200 && c <= 202) {
            CurrencyKey(key, state, c - 199, nullptr);
        } else if (c >= 214 && c <= 216) {
            // Codes 214 to 216 mean currencies 1 to 3. Unlike CurrencyKey, a missing currency
            // leaves the caption in place and only disables the key.
            if (state.IsCurrencyEnabled(c - 213))
                key.caption = "Summa " + state.GetCurrencyName(c - 213);
            else
                key.enabled = false;
        }
        // Kept last, so that no rule above can enable again what the role refuses.
        KeyRoleCheck(key, state);
    } catch (const std::exception&) {
        // The key stays as far as it was updated; the layout is still built.
    }
}

// ---- operation rights ------------------------------------------------------

const TKeyOperation KeyOperationTable[47] = {
    {20, "change_price"},   {18, "discount"},        {19, "discount"},      {45, "exchange"},
    {46, "inkas1"},         {47, "inkas2"},          {48, "inkas3"},        {43, "report_full"},
    {44, "report_period"},  {40, "report_x"},        {41, "report_z"},      {12, "documents"},
    {30, "paycard1"},       {31, "paycard2"},        {32, "paycard3"},      {33, "paycard4"},
    {34, "paycard5"},       {35, "paycard6"},        {36, "paycard7"},      {37, "paycard8"},
    {9, "return"},          {1, "exit"},             {134, "customerbycode"}, {135, "customerbycard"},
    {133, "customerorder"}, {149, "customerrek"},    {145, "customercancel"}, {140, "korekcija"},
    {158, "replanish"},     {159, "negreplanish"},   {1032, "printtank"},   {144, "fuelregim"},
    {1000, "fuelconfig"},   {1020, "tankconfig"},    {1021, "fuelconfig"},  {161, "daynight"},
    {1024, "korekcijaresumed"}, {1025, "fillup"},    {1026, "clearorder"},  {1033, "dayall"},
    {1034, "nightall"},     {1031, "pumptype"},      {165, "splitlitr"},    {166, "splitsumm"},
    {143, "reportsaleinvoice"}, {168, "reportsales"}, {169, "reportsaleover"},
};

// A code that is not in the table passes without a question. Several codes may share one
// operation: 18 and 19 both ask for "discount".
void KeyRoleCheck(tagFuncButtonData& key, TKeyStateSource& state) {
    // 46 is the last index of the 47 entries and must change with the table's size. The search
    // runs from the end and stops at the first match, so of two entries for one command the later
    // would decide.
    for (int i = 46; i >= 0; --i) {
        if (KeyOperationTable[i].command != key.code) continue;
        if (!state.IsOperationAllowed(KeyOperationTable[i].operation)) key.enabled = false;
        return;
    }
}
