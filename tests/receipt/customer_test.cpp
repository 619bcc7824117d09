/*
 * Checks how a customer's data is held, verified and printed on a receipt: a typed PIN against its
 * stored digest, clearing, loading from table rows, and the text block for the customer and card.
 * Tests that touch program state create ScopedReceiptLinks first, then feed its tables, peers and
 * settings and look at what came back. The text tests add a recording fiscal device, whose line
 * width decides the padding of the bonus lines. They share one filled customer and blank single
 * fields to show which line depends on which value.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/customer.h"
#include "tests/receipt/receipt_fixtures.h"
#include "tests/support/recording_fiscal.h"

namespace {

// The customer text is in code page 1257, where a letter such as ū takes one byte. Without the
// conversion the UTF-8 literals would differ at the first accented letter, and sizes used as
// column counts would be too large.
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

TEST(PinTest, DigestIsBase64OfSha1) {
    // The Base64 is taken over the 20 raw digest bytes, not over their hex form, which gives 28
    // characters with one padding sign.
    EXPECT_EQ(PinDigestText("1234"), "cRDtpNCeBiql5KOQsKVyrA0sAiA=");
}

TEST(PinTest, ValidityAndNeedByPadDigestAndTypedPin) {
    struct Row {
        const char* name;
        const char* digest;
        bool pad;
        const char* typed;
        bool valid;
        // False only when a digest is stored, a pad is present and nothing has been typed. It
        // tells whether to ask, not whether the PIN is right: a wrong PIN gives true here and
        // false in valid.
        bool notNeeded;
    };
    // Must outlive the rows, which keep only the c_str() pointer into it.
    const std::string d1234 = PinDigestText("1234");
    const Row rows[] = {
        {"no PIN stored", "", true, "", true, true},
        {"no PIN stored, no pad", "", false, "", true, true},
        {"stored, nothing typed yet", d1234.c_str(), true, "", false, false},
        {"right PIN", d1234.c_str(), true, "1234", true, true},
        {"wrong PIN", d1234.c_str(), true, "1235", false, true},
        {"stored but no pad to type it on", d1234.c_str(), false, "", false, true},
        {"digest that is no Base64", "@@@@", true, "1234", false, true},
        {"digest too short", "cRDt", true, "1234", false, true},
    };
    ScopedReceiptLinks links;
    for (const Row& r : rows) {
        links.peers->pinPad = r.pad;
        TCustomerData customer;
        customer.pinDigest = r.digest;
        customer.pin = r.typed;
        EXPECT_EQ(customer.IsPinValid(), r.valid) << r.name;
        EXPECT_EQ(customer.IsPinNotNeeded(), r.notNeeded) << r.name;
        // Only a PIN that nothing can type refuses the customer outright.
        const bool unenterable = r.digest[0] != 0 && !r.pad;
        EXPECT_EQ(customer.IsPinUnenterable(), unenterable) << r.name;
        if (unenterable) {
            // The message is compared too, so the exception is caught by hand; the ADD_FAILURE
            // keeps a call that does not throw from passing unnoticed.
            try {
                customer.CheckPinCanBeEntered();
                ADD_FAILURE() << r.name;
            } catch (const platform::Exception& e) {
                EXPECT_EQ(e.what(), MessageText("AskPin"));
            }
        } else {
            EXPECT_NO_THROW(customer.CheckPinCanBeEntered()) << r.name;
        }
    }
}

TEST(CustomerDataTest, ClearEmptiesEverythingAndEndsThePinEntry) {
    ScopedReceiptLinks links;
    TCustomerData c;
    c.id = 5;
    c.subclientId = 6;
    c.code = "C";
    c.name = "N";
    c.memo = "M";
    c.pin = "1";
    c.pinDigest = "x";
    c.regCode.SetText("R");
    c.policy = 3;
    c.payMask = 7;
    c.creditFlags = 16;
    c.creditRest.SetText("9");
    c.bonusStart.SetText("1");
    c.loaded = 1;
    c.bonusPaid = 1;
    c.card.key = "K";
    c.card.number = "1";
    c.card.discount.SetText("5", 0);
    c.Clear();
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(c.subclientId, 0);
    // Joined into one string, so a single comparison proves them all empty and a failure prints
    // what was left over.
    EXPECT_EQ(c.code + c.name + c.memo + c.pin + c.pinDigest + c.regCode.ToString(), "");
    // All these were set to positive numbers, so one left uncleared cannot be cancelled out by
    // another.
    EXPECT_EQ(c.policy + c.payMask + c.creditFlags + c.loaded + c.bonusPaid, 0);
    EXPECT_EQ(c.creditRest.value + c.bonusStart.value, 0);
    EXPECT_EQ(c.card.key + c.card.number, "");
    EXPECT_TRUE(c.card.discount.IsZero());
    // Clear reports the end of PIN entry exactly once, and filling the fields before it reports
    // nothing.
    EXPECT_EQ(links.peers->events, std::vector<std::string>{"EndPinEntry"});
}

TEST(CustomerDataTest, SetValuesTakesTheMemoWhenTheIdIsFound) {
    ScopedReceiptLinks links;
    links.tables->memos[12] = "pays late";
    TCustomerData c;
    c.memo = "kept";
    // The table has a memo for 12 only, so with id 13 the memo already held stays.
    c.SetValues("13", "C13", "Bob", "Riga", "LV13", "D1");
    EXPECT_EQ(c.id, 13);
    EXPECT_EQ(c.code, "C13");
    EXPECT_EQ(c.name, "Bob");
    EXPECT_EQ(c.address, "Riga");
    EXPECT_EQ(c.regCode.ToString(), "LV13");
    EXPECT_EQ(c.documentNumber, "D1");
    EXPECT_EQ(c.memo, "kept");
    c.SetValues("12", "C12", "Ann", "", "", "");
    EXPECT_EQ(c.memo, "pays late");
    // The id arrives as text and must be a number; other text is refused with a conversion error.
    EXPECT_THROW(c.SetValues("x", "", "", "", "", ""), platform::EConvertError);
}

TEST(CustomerDataTest, LocateByIdTextLoadsTheRegisteredCustomer) {
    ScopedReceiptLinks links;
    // The row carries 0 in its first field, yet the customer ends with id 40: the id comes from
    // the number asked for, not from the row.
    links.tables->byIid[40] = TCustomerRow{0, "C40", "Firm", "Street 1", "LV40", 0, ""};
    TCustomerData c;
    // A miss answers false and leaves the customer unloaded, with no payment bits set.
    EXPECT_FALSE(c.LocateByIdText(41));
    EXPECT_EQ(c.loaded, 0);
    EXPECT_EQ(c.payMask, 0);
    EXPECT_TRUE(c.LocateByIdText(40));
    EXPECT_EQ(c.id, 40);
    EXPECT_EQ(c.code, "C40");
    EXPECT_EQ(c.name, "Firm");
    EXPECT_EQ(c.address, "Street 1");
    EXPECT_EQ(c.regCode.ToString(), "LV40");
    EXPECT_EQ(c.documentNumber, "");
    EXPECT_EQ(c.loaded, 1);
    EXPECT_EQ(c.payMask, 3);
    // Taking the loaded mark away does not take back the payment mask that loading set.
    c.SetLoaded(false);
    EXPECT_EQ(c.loaded, 0);
    EXPECT_EQ(c.payMask, 3);
}

TEST(CustomerDataTest, LoadsTheCurrentRowsOfCustomerAndCard) {
    ScopedReceiptLinks links;
    links.tables->currentCustomer = TCustomerRow{8, "C8", "Eve", "Addr", "LV8", 2, "memo"};
    links.tables->currentCard = TCardRow{"K8", "0008", "data", 7.5, 1, 2};
    TCheckHead head;
    head.LoadCustomerFromDataset();
    // A reference into the head, so the card loaded further down is visible through it as well.
    const TCustomerData& c = head.customer;
    EXPECT_EQ(c.id, 8);
    EXPECT_EQ(c.code + c.name + c.address + c.regCode.ToString() + c.memo, "C8EveAddrLV8memo");
    EXPECT_EQ(c.policy, 2);
    head.LoadCardDiscount();
    EXPECT_EQ(c.card.key, "K8");
    EXPECT_EQ(c.card.number, "0008");
    EXPECT_EQ(c.card.userData, "data");
    EXPECT_EQ(c.card.pays, 1);
    EXPECT_EQ(c.card.print, 2);
    EXPECT_EQ(c.card.discount.kind, 0);
    // Percentages are held in hundredths: 7.5 becomes 750.
    EXPECT_EQ(c.card.discount.percent.value, 750);
    // Loading the card also makes its discount the discount of the whole receipt.
    EXPECT_TRUE(head.discount.Equals(c.card.discount));
}

// Fills every value the plain block can show, apart from bonuses, so a test only has to clear or
// add what it is about.
class CustomerTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        c.code = "C1";
        c.subclientCode = "S1";
        c.name = "Ann";
        c.address = "Riga";
        c.regCode.SetText("LV1");
        c.documentNumber = "D9";
        c.memo = "VIP";
        c.note = "Note";
        c.card.key = "K1";
        c.card.number = "17";
        c.card.userData = "U";
    }
    ScopedReceiptLinks links;
    ScopedRecordingFiscal fiscal;
    TCustomerData c;
    // The part that comes before memo, note, card and bonus lines. Tests cut it off by its length
    // to look at the rest alone.
    const std::string lines =
        Cp("Klienta kods: C1\nNosaukums: Ann\nAdrese: Riga\nReģ. kods: LV1\nDokumenta Nr.: D9\n");
};

TEST_F(CustomerTextTest, StandardBlockLeavesEmptyValuesOut) {
    EXPECT_EQ(c.GetText(), lines + "VIP\nNote\nKartes numurs: 17\nKartes dati: U\n");
    c.address.clear();
    c.memo.clear();
    // With this print value the card data line goes while the card number stays.
    c.card.print = 2;
    EXPECT_EQ(c.GetText(), Cp("Klienta kods: C1\nNosaukums: Ann\nReģ. kods: LV1\nDokumenta Nr.: D9\nNote\n"
                              "Kartes numurs: 17\n"));
    // Without a key the card prints nothing, although its number is still 17.
    c.card.key.clear();
    EXPECT_EQ(c.card.GetText(), "");
    // The device is not asked for its width when there are no bonus lines to pad.
    EXPECT_EQ(fiscal->Count("GetLineWidth"), 0);
}

TEST_F(CustomerTextTest, FuelStationShowsTheSubclientCode) {
    TReceiptSettings settings;
    settings.fuelSubsystem = true;
    links.Settings(settings);
    // The 18 bytes reach the first letter of the name line, so the code line is checked to its
    // end.
    EXPECT_EQ(c.GetText().substr(0, 18), "Klienta kods: S1\nN");
}

TEST_F(CustomerTextTest, BonusLinesEndAtTheLineWidth) {
    c.memo.clear();
    c.note.clear();
    c.card.key.clear();
    c.bonusStart.SetText("12.5");
    c.bonusAdded.SetText("1.2");
    c.bonusUsed.SetText("3");
    fiscal->lineWidth = 32;
    const std::string text = c.GetText();
    ASSERT_EQ(text.substr(0, lines.size()), lines);
    const std::string bonus = text.substr(lines.size());
    const std::string start = Cp("Bonusu atlikums sakumā");
    const std::string receipt = Cp("Bonusu kopsumma par čeku");
    // Amount, trailing space and line break take 7 bytes, so each line is 32 bytes in all: the
    // 22-byte first label gets 3 spaces, the 24-byte second label 1. The receipt's share is 1.20 -
    // 3.00 = -1.80, and 12.50 - 1.80 leaves 10.70.
    const std::string expected = start + std::string(32 - start.size() - 7, ' ') + "12.50 \n" + receipt +
                                 std::string(32 - receipt.size() - 7, ' ') + "-1.80 \n" + "Bonusu atlikums" +
                                 std::string(32 - 15 - 7, ' ') + "10.70 \n";
    EXPECT_EQ(bonus, expected);
}

TEST_F(CustomerTextTest, BonusLabelAndAmountNeverTouch) {
    c.memo.clear();
    c.note.clear();
    c.card.key.clear();
    c.bonusStart.SetText("12.5");
    c.bonusAdded.SetText("1.2");
    // Every width, including the ones where label and amount fill a line
    // exactly and the ones too narrow for either.
    for (int width = 1; width <= 48; ++width) {
        // At width 30 the 24-byte label and the 6 bytes of the 1.20 amount would fill the line
        // with no gap, which is where a space is easily lost.
        fiscal->lineWidth = width;
        const std::string bonus = c.GetText().substr(lines.size());
        for (const char* amount : {"12.50 \n", "1.20 \n", "13.70 \n"}) {
            const size_t at = bonus.find(amount);
            ASSERT_NE(at, std::string::npos) << width;
            // Guards the look at the byte before the amount.
            ASSERT_GT(at, 0u);
            EXPECT_EQ(bonus[at - 1], ' ') << "width " << width << ": " << bonus;
        }
    }
}

TEST_F(CustomerTextTest, BonusLinesWithoutAnOpeningBalance) {
    c.memo.clear();
    c.note.clear();
    c.card.key.clear();
    TReceiptSettings settings;
    settings.bonusCheckFooter = "Punkti %s";  // a label is text, never a format
    links.Settings(settings);
    // With neither an opening balance nor a movement there is no bonus block at all, not one full
    // of zeros.
    EXPECT_EQ(c.GetText(), lines);
    c.bonusAdded.SetText("2");
    const std::string text = c.GetText().substr(lines.size());
    // The line break counts within the 40 bytes of a line; the label takes 27 of them and the
    // amount 6.
    EXPECT_EQ(text.size() % 40, 0u);
    EXPECT_EQ(text.substr(0, 27), Cp("Punkti %s kopsumma par čeku"));
    EXPECT_EQ(text.substr(text.size() - 6), "2.00 \n");
}

TEST_F(CustomerTextTest, OskelProfilePrintsTheChosenLines) {
    TReceiptSettings settings;
    settings.oskelProfile = true;
    settings.printInfoAddress = false;
    settings.printInfoPpr = false;
    links.Settings(settings);
    c.bonusStart.SetText("5");
    // Memo, note, card data and bonus are all set, yet this profile prints none of them.
    EXPECT_EQ(c.GetText(), Cp("Klienta kods: C1\nNosaukums: Ann\nReģ. kods: LV1\nKartes numurs: 17\n"));
    // The number has to be numeric and above zero to be printed; 0 and x1 both give no text.
    c.card.number = "0";
    EXPECT_EQ(c.card.GetText(), "");
    c.card.number = "x1";
    EXPECT_EQ(c.card.GetText(), "");
    // A usable number again, so only the switched-off setting can explain the empty text.
    c.card.number = "1";
    settings.printInfoCard = false;
    links.Settings(settings);
    EXPECT_EQ(c.card.GetText(), "");
}

}  // namespace
