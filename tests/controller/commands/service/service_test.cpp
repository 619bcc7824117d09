// The service commands on the real controller: the return of a stored
// receipt by its number, the fiscal clock, the PIN pad's result, the
// tax-group keys, the tobacco switch and the invoice of a stored receipt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>

#include "controller/commands/service_commands.h"
#include "ui/keyboards/plu_keyboard.h"
#include "data/journal/journal.h"
#include "data/tables/linked_goods.h"
#include "devices/pinpad/pin_pad.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/journal_record.h"
#include "receipt/sale_links.h"
#include "links/credit/global_credit.h"
#include "screens/customers/customer_common.h"
#include "screens/customers/select_rek_customer.h"
#include "screens/invoice/litva_faktura.h"
#include "screens/documents/frame_barcode.h"
#include "devices/fiscal/forms/curr_rate.h"
#include "devices/fiscal/forms/frame_fiscal_reports.h"
#include "screens/customers/form_select_customer.h"
#include "base/common/helpers.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "tests/controller/state/program_rig.h"

namespace {

// An environment setting for the life of the object (the stand-in pad reads it).
struct ScopedEnv {
    // The third argument of setenv lets the new value replace one already set. The destructor
    // removes the setting instead of putting an earlier value back, so after the scope the
    // variable is unset whatever it held before.
    ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name_); }
    // Just the pointer is kept, so the name must outlive the object. The tests pass string
    // literals, which do.
    const char* name_;
};

// The journal the receipt model stores into: the controller's own.
class JournalPeers : public TCompletionPeers {
public:
    // Keeps a reference to the state, so the object must be dropped before the rig goes. TearDown
    // sees to that by putting the previous peers back while the rig is still alive.
    explicit JournalPeers(TState& s) : s_(s) {}
    // Looks the journal up at the moment of the call and hands out a plain pointer. DataAccess
    // stays the owner, and the caller must not delete it.
    TZirJournal* Journal() override { return s_.DataAccess->Journal.get(); }

private:
    TState& s_;
};

// The letters outside ASCII are written as UTF-8 bytes. A hex escape swallows any hex digits that
// follow it, so the text right after one must not begin with 0-9 or a-f; here "s" and "j" end the
// escapes.
const char* kInvoiceTemplate =
    "<h1>PVM S\xC4\x85skaita [Number]</h1><p>Pirk\xC4\x97jas: [Customer]</p><p>Adresas: [CustomerAd]</p>"
    "<table><!--band:lines--><tr><td>[Code]</td><td>[Qty]</td><td>[SummaNetto]</td></tr><!--/band:lines--></table>";

// The program started and a cashier logged in, with the receipt model bound
// to the controller's journal and goods.
class ServiceRig : public ::testing::Test {
protected:
    // The rig is built with its settings but not started, which leaves SetUp free to write tables
    // and the invoice template first. With the counter running from 100 and the serial LT, the
    // first invoice printed carries LT101, which the invoice test looks for.
    ServiceRig()
        : rig(ProgramRig::With([](ProgramRig::Options& o) {
              o.extraIni = "[FastReport]\nReportSaleInvoice=invoice.html\nReportSales=sales.html\n"
                           "ReportSaleOver=rests.html\nInvoiceSerial=LT\nInvoiceCounterFrom=100\n"
                           "InvoiceCounterTo=200\n";
          })) {}

    // The order matters: templates and tables go to disk first, then the program starts, and after
    // that the completion peers and sale tables can be bound, because both are taken from the
    // running state. The login comes last and must leave the till in regStartCheck, the regim the
    // tests begin from.
    void SetUp() override {
        // The unnamed stream is destroyed at the end of the statement, so the template is flushed
        // and closed before the program can read it.
        std::ofstream(rig.dir.File("invoice.html")) << kInvoiceTemplate;
        // The goods with the tax percent the device knows, so it can be sold back.
        demo::WriteTables(rig.dir.File("Data"), {{"Sman.dbf", {demo::Cashier("2", "", "Boss", "boss")}},
                                                 {"Tax.dbf", {{{"id", platform::Variant(1)},
                                                               {"percent", platform::Variant(21.0)},
                                                               {"order", platform::Variant(1)}}}},
                                                 {"Code.dbf",
                                                  {{{"id", platform::Variant(1)},
                                                    {"code", platform::Variant("1001")},
                                                    {"name", platform::Variant("Maize")},
                                                    {"price_sale", platform::Variant(0.85)},
                                                    {"tax", platform::Variant(1)},
                                                    {"tax_pcnt", platform::Variant(21.0)}}}},
                                                 // Customer 11 with its sub-client S21.
                                                 {"Subclients.dbf",
                                                  {{{"Id", platform::Variant(21)},
                                                    {"Idclient", platform::Variant(11)},
                                                    {"Code", platform::Variant("S21")},
                                                    {"intcard", platform::Variant("4471")},
                                                    {"Active", platform::Variant(1)},
                                                    {"Payments", platform::Variant(1)}},
                                                   {{"Id", platform::Variant(22)},
                                                    {"Idclient", platform::Variant(11)},
                                                    {"Code", platform::Variant("S22")},
                                                    {"intcard", platform::Variant("4472")},
                                                    {"Active", platform::Variant(1)},
                                                    {"Pincode", platform::Variant(PinDigestText("1234"))},
                                                    {"Payments", platform::Variant(1)}}}},
                                                 {"Customer.dbf",
                                                  {{{"id", platform::Variant("11")},
                                                    {"code", platform::Variant("C11")},
                                                    {"name", platform::Variant("SIA 'Abc'")},
                                                    {"addr", platform::Variant("Riga")},
                                                    {"cred_active", platform::Variant(1)}},
                                                   // A row of the requisites register: its id is "0".
                                                   {{"id", platform::Variant("0")},
                                                    {"code", platform::Variant("R1")},
                                                    {"name", platform::Variant("SIA 'Rek'")},
                                                    {"addr", platform::Variant("Cesis")}}}},
                                                 {"tavrin.dbf",
                                                  {{{"card", platform::Variant(1234)},
                                                    {"summ", platform::Variant(12.5)},
                                                    {"type", platform::Variant(2)},
                                                    {"date", platform::Variant::DateTime(45658)}}}}});
        rig.Start();
        // TSumm counts in hundredths: 10000 is 100.00 in the drawer, well above the 1.70 that a
        // stored sale gives back.
        rig.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(10000);   // cash to return from
        // The peers are a setting shared by the whole process, so the previous ones are remembered
        // and TearDown restores them for the tests that follow.
        previousPeers = SetCompletionPeers(std::make_shared<JournalPeers>(S()));
        SetSaleTables(SaleTablesOf(*S().DataAccess));
        rig.Key(3, "2");
        ASSERT_EQ(S().Regim, regStartCheck);
    }
    // Undoes the process-wide hooks while the rig member still exists. The modal runners capture
    // local variables of a test body by reference, and the peers and sale tables come from this
    // rig's state, so none of them may stay in place for the next test.
    void TearDown() override {
        SetServiceModalRunner(nullptr);
        SetSaleTables(TSaleTables());
        SetCompletionPeers(previousPeers);
    }
    TState& S() { return rig.S(); }

    // A sale of two loaves, stored as the journal keeps it.
    void StoreSale(int number) {
        // Writes the records straight into the journal tables instead of selling through the keys,
        // so the device sees no calls and the number is the test's choice. The shift is opened and
        // closed here, so the caller must not have it open.
        TZirJournal& journal = *S().DataAccess->Journal;
        journal.OpenShift();
        journal.Head->Append();
        journal.Head->SetFieldValue("Check", platform::Variant(number));
        journal.Head->SetFieldValue("Operation", platform::Variant(1));
        journal.Head->SetFieldValue("Summ", platform::Variant(1.70));
        journal.Head->Post();
        // The id is read after Post and links the line to its head. Reading it from the head ties
        // the line to this sale even when the journal already holds others.
        const int id = journal.Head->GetFieldValue("Id").AsInteger();
        journal.Items->Append();
        journal.Items->SetFieldValue("CheckId", platform::Variant(id));
        journal.Items->SetFieldValue("Type", platform::Variant(1));
        journal.Items->SetFieldValue("Code", platform::Variant("1001"));
        // Quantity, price and sum must agree with the head: 2.0 x 0.85 = 1.70, the same value
        // written to the head's Summ.
        journal.Items->SetFieldValue("Quantity", platform::Variant(2.0));
        journal.Items->SetFieldValue("Price", platform::Variant(0.85));
        journal.Items->SetFieldValue("Summ", platform::Variant(1.70));
        journal.Items->SetFieldValue("TaxPcnt", platform::Variant(21.0));
        journal.Items->Post();
        journal.CloseShift();
    }
    // The Korekcija mark of each stored head, by operation.
    std::vector<std::pair<int, int>> Heads() {
        // Walks the head table in its stored order and returns pairs of operation and Korekcija.
        // An untouched sale gives {1, 0} and a sale already returned {1, 1}. The lists expected in
        // the tests begin with operation 11, a head that StoreSale does not write itself.
        std::vector<std::pair<int, int>> out;
        TZirJournal& journal = *S().DataAccess->Journal;
        journal.OpenShift();
        auto& t = journal.Head->Table();
        for (t.First(); !t.Eof(); t.Next())
            out.emplace_back(t.Get("Operation").AsInteger(), t.Get("Korekcija").AsInteger());
        // Closed before returning, since the commands under test and StoreSale open the shift
        // themselves.
        journal.CloseShift();
        return out;
    }
    // The stored sale loaded as a return, as the return key does it.
    void PrepareReturn(int number) {
        // Return mode and checkMode are set before the load, and the regim is entered after it,
        // once the receipt has its lines. A failed ASSERT in this helper ends the helper but not
        // the calling test, so the caller runs on and its own checks fail too.
        TCheck& c = *S().Check;
        c.SetReturnMode(true);
        c.checkMode = 2;
        ASSERT_TRUE(c.LoadStoredAsReturn(std::to_string(number)));
        S().SetRegim(regReturnByNumber);
        ASSERT_EQ(S().Regim, regReturnByNumber);
        // Drops the device calls made while preparing, so the counts in the tests cover just the
        // key pressed afterwards.
        rig.fiscal->calls.clear();
    }

    ProgramRig rig;
    std::shared_ptr<TCompletionPeers> previousPeers;
};

// Key 205 completes the return and asks first. The test answers no and then yes on the same
// receipt, which shows that a refusal leaves the return ready to be completed later.
TEST_F(ServiceRig, TheReturnOfAStoredReceiptStoresOneReturnAndMarksTheOriginal) {
    StoreSale(5);
    PrepareReturn(5);
    ASSERT_GT(S().Check->items->Count(), 0);

    rig.answerer->answers = {false};   // "complete?" no: nothing happens
    rig.Key(205);
    EXPECT_EQ(S().Regim, regReturnByNumber);
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 0);

    rig.answerer->answers = {true};
    rig.Key(205);
    // In order: the opening record, the original sale now carrying its mark, and the new return
    // with operation 2. A second {2, 0} would mean that the refused first try had stored something
    // as well.
    EXPECT_EQ(Heads(), (std::vector<std::pair<int, int>>{{11, 0}, {1, 1}, {2, 0}}));
    EXPECT_EQ(rig.fiscal->Count("PrintCheckItems"), 1);
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 1);
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_EQ(S().Check->items->Count(), 0);
    EXPECT_EQ(rig.answerer->Count("info"), 0);
    // Nothing waits for the next start: the journal has the return.
    EXPECT_TRUE(unstored::Waiting(S().DataAccess->DataFolder).empty());
    // A marked sale cannot be returned a second time.
    S().Check->Clear();
    // The receipt is cleared and set to CheckEmpty so that nothing left over from the finished
    // return can be the cause of the refusal. What remains is the Korekcija mark on sale 5.
    S().Check->state = CheckEmpty;
    EXPECT_FALSE(S().Check->LoadStoredAsReturn("5"));
}

TEST_F(ServiceRig, AReturnWhoseOriginalCannotBeMarkedIsStoredAndTheCashierTold) {
    StoreSale(5);
    PrepareReturn(5);
    // No stored head has number 99, so marking the original fails while the return itself can
    // still be written.
    S().Check->correction->storedNumber = 99;   // the original went missing meanwhile
    rig.answerer->answers = {true};
    rig.Key(205);
    // The return {2, 0} is stored although sale 5 keeps its mark at 0. Completion does not depend
    // on the marking succeeding.
    EXPECT_EQ(Heads(), (std::vector<std::pair<int, int>>{{11, 0}, {1, 0}, {2, 0}}));
    ASSERT_EQ(rig.answerer->Count("info"), 1);
    // The message must name the number that could not be marked, so that the cashier knows which
    // receipt it concerns.
    EXPECT_NE(rig.answerer->shown.back().text.find("99"), std::string::npos);
    EXPECT_EQ(S().Regim, regStartCheck);
    // The shift is closed again: the journal opens for the next writer.
    StoreSale(6);
    // Four heads: the opening record, sale 5, the return and sale 6. Fewer would mean that the
    // failed marking had kept the shift from taking another sale.
    EXPECT_EQ(Heads().size(), 4u);
}

// Key 204 is pressed twice, first with the device refusing and then with it agreeing. The receipt
// may be dropped just after the device has cancelled its own, otherwise the till and the device
// would disagree about an open receipt.
TEST_F(ServiceRig, CancellingAReturnByNumberStoresNothingAndCancelsTheDeviceReceipt) {
    StoreSale(5);
    PrepareReturn(5);
    // A device that refuses the cancel keeps the return for another try.
    rig.fiscal->FailOn("CancelCheck", "refused");
    rig.Key(204);
    EXPECT_EQ(S().Regim, regReturnByNumber);
    EXPECT_GT(S().Check->items->Count(), 0);
    rig.fiscal->StopFailing("CancelCheck");
    // Forgets the refused attempt, so the count of one further down belongs to the second key
    // press alone.
    rig.fiscal->calls.clear();
    rig.Key(204);
    EXPECT_EQ(Heads(), (std::vector<std::pair<int, int>>{{11, 0}, {1, 0}}));
    EXPECT_EQ(rig.fiscal->Count("CancelCheck"), 1);
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_TRUE(S().Check->IsIdle());
    EXPECT_EQ(S().Check->items->Count(), 0);
    // The receipt must be back to an ordinary sale. If it stayed a return, the next goods entered
    // would be booked as returned.
    EXPECT_EQ(S().Check->head->type, HeadSale);
}

TEST_F(ServiceRig, TheFiscalClockIsSetOnlyWhenTheDeviceAllowsIt) {
    const struct {
        bool confirm;
        bool deviceAllows;
        int calls;
        bool denied;
    } rows[] = {{false, true, 0, false}, {true, true, 1, false}, {true, false, 1, true}};
    // The three rows cover a declined question (no device call), a confirmed one the device
    // accepts (one call, no message) and a confirmed one it refuses (one call and the deny
    // message). Calls and messages are cleared for each row, so no row sees the traces of the one
    // before.
    for (const auto& r : rows) {
        rig.fiscal->calls.clear();
        rig.answerer->shown.clear();
        rig.fiscal->setDateTimeAnswer = r.deviceAllows;
        rig.answerer->answers = {r.confirm};
        rig.Key(223);
        EXPECT_EQ(rig.fiscal->Count("SetDateTime"), r.calls);
        EXPECT_EQ(rig.answerer->Shows(MessageText("FiscalSetDateDeny")), r.denied);
    }
}

TEST_F(ServiceRig, APinThePadTypedIsCheckedAgainstTheCustomer) {
    // The pad waits for a PIN nobody types: only the test hands PINs in.
    ScopedEnv pad("TILLANT_BANK_PAD", "never");
    ASSERT_TRUE(S().PinPad->IsAvailable());
    // This reference serves up to the NewReceipt call below. After that the customer is reached
    // through the receipt's head again, so the test does not rely on the old object staying the
    // current one.
    TCustomerData& customer = S().Check->head->customer;
    // No PIN stored: any PIN passes and the pay prompt follows.
    OnPinPadResult(S(), "1234");
    EXPECT_EQ(rig.form->PinLine(), MessageText("PinOk"));
    EXPECT_EQ(rig.form->PromptLine(), MessageText("EnterCustomerMoney"));

    // A protected customer: the right PIN passes ...
    customer.pinDigest = PinDigestText("1234");
    // The line already reads PinOk from the first check. Emptying it makes the next comparison
    // prove that this PIN was accepted, and not that an old text stayed.
    rig.form->SetPinLine("");
    OnPinPadResult(S(), "1234");
    EXPECT_EQ(rig.form->PinLine(), MessageText("PinOk"));
    EXPECT_EQ(rig.answerer->Count("switch"), 0);

    // ... a wrong one asks: retry empties the PIN and asks for it again.
    rig.answerer->answers = {true};
    // "0000" does not match the digest of "1234". The answer true stands for retry, so the typed
    // PIN is wiped and the prompt returns while the receipt stays.
    OnPinPadResult(S(), "0000");
    EXPECT_EQ(rig.answerer->Count("switch"), 1);
    EXPECT_TRUE(customer.pin.empty());
    EXPECT_EQ(rig.form->PinLine(), MessageText("EnterPincode"));

    // Cancel: the receipt goes.
    S().Check->NewReceipt(HeadSale);
    // Gives the cancel something to drop: a receipt in goods entry under regStep. Otherwise the
    // expected regStartCheck and CheckEmpty could already hold before the call.
    S().Check->state = CheckGoodsEntry;
    S().SetRegim(regStep);
    S().Check->head->customer.pinDigest = PinDigestText("1234");
    rig.answerer->answers = {false};
    OnPinPadResult(S(), "0000");
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_EQ(S().Check->state, CheckEmpty);
}

TEST_F(ServiceRig, APinTypedOnThePadReachesTheCustomerTheCreditLinkFound) {
    // Sub-client S22 has a PIN: finding it starts an entry on the pad,
    // whose stand-in has "1234" typed at once.
    ScopedEnv typedAtOnce("TILLANT_BANK_PIN_AFTER", "0");
    // Offline, the customer is looked up in the local tables, where SetUp has put S22 with its PIN
    // digest. No server is needed.
    S().GlobalCredit->SetOffline(true);
    // Key 132 enters the customer regim. Key 134 then takes the customer's code and, with the
    // question answered yes, starts the sale.
    rig.Key(132);
    rig.answerer->answers = {true};
    rig.Key(134, "S22");
    ASSERT_EQ(S().Regim, regStep);
    ASSERT_FALSE(S().Check->head->customer.pinDigest.empty());
    // The PIN comes from the pad's thread as a queued call: wait for it.
    QElapsedTimer limit;
    limit.start();
    // A queued call is delivered only when this thread processes its events, so the loop pumps
    // them instead of sleeping. The limit of 60000 ms ends a wait that will never succeed, and the
    // expectation after the loop then reports the failure.
    while (rig.form->PinLine() != MessageText("PinOk") && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    EXPECT_EQ(rig.form->PinLine(), MessageText("PinOk"));
    EXPECT_EQ(S().Check->head->customer.pin, "1234");
    EXPECT_TRUE(S().Check->head->customer.IsPinValid());
}

TEST_F(ServiceRig, TaxGroupKeysCarryTheRatesAndSellATestLine) {
    // The device has two tax groups: two keys on a row of six.
    const TPluKeyboard& keys = *S().TaxGroupKeyboard;
    // The row keeps its six places although just two are used. The third button exists with an
    // empty Code, which marks it as a key with no tax group behind it.
    EXPECT_EQ(keys.Columns(), 6);
    EXPECT_EQ(keys.Rows(), 1);
    // Fatal on purpose, because the lines below index the buttons 0 to 2.
    ASSERT_GE(keys.Buttons().Count(), 3);
    EXPECT_EQ(keys.Buttons()[0]->Caption(), "21");
    EXPECT_EQ(keys.Buttons()[1]->Caption(), "12");
    EXPECT_EQ(keys.Buttons()[1]->Code, "2");
    EXPECT_EQ(keys.Buttons()[2]->Code, "");

    // The key's Code travels as the text of command 162: "2" yields a line with taxNumber 2 and
    // the fixed name "Prece", and it opens the sale without any goods record being picked.
    rig.Key(162, "2");
    EXPECT_EQ(S().Regim, regStep);
    ASSERT_EQ(S().Check->items->Count(), 1);
    EXPECT_EQ(S().Check->items->Get(0)->code.name, "Prece");
    EXPECT_EQ(S().Check->items->Get(0)->taxNumber, 2);
}

TEST_F(ServiceRig, TheTobaccoSwitchPostsTheRecordWhateverTheAnswer) {
    // Reads the setting from the table itself. It returns -1 when there is no record, which tells
    // "nothing posted" from a posted 0. The table is closed again after the read, so that the
    // controller can open it for the next key.
    auto overestimate = [&] {
        TZirTobacco& t = *S().DataAccess->Tobacco;
        t.OpenIfExists();
        t.Table().First();
        const int v = t.Table().Eof() ? -1 : t.GetFieldValue("overestimate").AsInteger();
        t.Close();
        return v;
    };
    rig.answerer->answers = {false};
    rig.Key(131);
    // Answering no still has to leave a record: 0 is expected here, while -1 would mean that the
    // key had posted nothing.
    EXPECT_EQ(overestimate(), 0);
    rig.answerer->answers = {true};
    rig.Key(131);
    EXPECT_EQ(overestimate(), 1);
    EXPECT_NE(rig.answerer->shown.back().text.find("switch on"), std::string::npos);
    rig.answerer->answers = {true};
    rig.Key(131);
    // A yes flips the stored value and does not simply set it: the first yes took it from 0 to 1,
    // this one takes it from 1 back to 0, and the message changes with it.
    EXPECT_EQ(overestimate(), 0);
    EXPECT_NE(rig.answerer->shown.back().text.find("switch off"), std::string::npos);
}

TEST_F(ServiceRig, TheCustomerKeyWhilePayingWithoutACustomerBeeps) {
    // Builds a receipt being paid with no customer attached, the one state this test is about. The
    // key must then leave the regim alone and answer with a single beep.
    S().Check->NewReceipt(HeadSale);
    S().Check->state = CheckPayment;
    S().SetRegim(regPay);
    ASSERT_EQ(S().Regim, regPay);
    rig.Key(132);
    EXPECT_EQ(S().Regim, regPay);
    EXPECT_EQ(rig.answerer->Count("beep"), 1);
}

// The text of a PDF, through an independent reader.
std::string PdfText(const std::string& pdf) {
    // The text goes to a file next to the PDF. The paths stand in single quotes for the shell, so
    // they must not contain a single quote themselves. The pdftotext tool has to be installed on
    // the machine.
    const std::string txt = pdf + ".txt";
    const std::string command = "pdftotext -enc UTF-8 '" + pdf + "' '" + txt + "'";
    // Not fatal, since a function returning a string cannot use ASSERT. If the tool fails, the
    // test is marked failed and the text may come back empty.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(txt, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ServiceRig, TheInvoiceOfAStoredReceiptPrintsAQuotedBuyerNameIntact) {
    StoreSale(7);
    const std::string pdf = rig.dir.File("invoice.pdf");
    int printed = 0;
    // Takes the place of the real output: the finished document is printed to a PDF in the rig's
    // directory and counted. The count lets the test show later that a refused invoice printed
    // nothing more.
    S().InvoiceForm->Output = [&](QTextDocument& doc) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        doc.print(&printer);
        ++printed;
    };
    // The cashier picks the buyer in the requisites register.
    SetServiceModalRunner([](QDialog& dialog) {
        // A cast to a reference throws std::bad_cast when some other dialog is run, so a wrong
        // form cannot pass unnoticed.
        auto& form = dynamic_cast<TFormSelectRekCustomer&>(dialog);
        SetCustomerText(form.View->TextName, "SIA 'Abc'");
        // The address carries a quote, a template field and markup. It has to reach the paper
        // letter for letter, so a filled-in value must be neither searched for fields again nor
        // read as HTML.
        SetCustomerText(form.View->TextAddress, "Riga', [Number] <b>x</b>");
        return int(QDialog::Accepted);
    });
    rig.answerer->answers = {true};   // print, not design
    rig.Key(143, "7");
    ASSERT_EQ(printed, 1);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Pirkėjas: SIA 'Abc'"), std::string::npos) << text;
    EXPECT_NE(text.find("Adresas: Riga', [Number] <b>x</b>"), std::string::npos) << text;
    // Serial LT plus 101, the number after InvoiceCounterFrom=100.
    EXPECT_NE(text.find("PVM Sąskaita LT101"), std::string::npos) << text;
    EXPECT_NE(text.find("1001"), std::string::npos) << text;

    // A receipt the day does not know is reported, and nothing printed.
    rig.answerer->answers = {true};
    // Just receipt 7 was stored, so 8 has nothing to print and the count stays at one.
    rig.Key(143, "8");
    EXPECT_EQ(printed, 1);
    EXPECT_TRUE(rig.answerer->Shows("Check not found"));
    // An empty number only beeps; the register is never shown.
    SetServiceModalRunner([](QDialog&) -> int { throw std::logic_error("shown"); });
    rig.Key(143, "");
    // The runner set above throws if a dialog is run. The test expects such an exception to
    // surface as the system error message, so its absence shows that the register was not opened.
    EXPECT_FALSE(rig.answerer->Shows(MessageText("SystemError")));
}

TEST_F(ServiceRig, TheSalesReportPrintsAndItsDesignChoiceNamesTheTemplate) {
    std::ofstream(rig.dir.File("sales.html")) << "<!--band:lines--><p>[code] [Name] [Quantity]</p><!--/band:lines-->";
    StoreSale(3);
    std::string html;
    // The plain text of the document is enough here, so no PDF is made.
    S().InvoiceForm->Output = [&](QTextDocument& doc) { html = doc.toPlainText().toStdString(); };
    rig.answerer->answers = {true};   // print
    rig.Key(168);
    // StoreSale writes no name into the line, so "Maize" has to come from the goods table by code
    // 1001. The quantity 2.0 is shown with three decimals.
    EXPECT_EQ(html, "1001 Maize 2.000");
    // No desktop editor on the test platform: the cashier hears where the template is.
    rig.answerer->answers = {false};   // design
    rig.Key(168);
    ASSERT_EQ(rig.answerer->Count("info"), 1);
    EXPECT_NE(rig.answerer->shown.back().text.find("sales.html"), std::string::npos);
    EXPECT_EQ(rig.answerer->shown.back().text.find(MessageText("SystemError").substr(0, 6)), std::string::npos);
}

TEST_F(ServiceRig, ACustomerAuthorisedByCodeStartsASaleWithTheCustomersPrices) {
    const struct {
        const char* name;
        const char* key;
        bool confirm;
        uint8_t regim;
        int32_t customer;
    } rows[] = {
        {"unknown key: told, nothing attached", "S99", true, regCustomer, 0},
        {"declined: the customer read is dropped", "S21", false, regCustomer, 0},
        {"confirmed: goods entry with the customer", "S21", true, regStep, 11},
    };
    // No credit server here: the local tables answer.
    S().GlobalCredit->SetOffline(true);
    // The rows run on one till and their order counts. The first two leave it in regCustomer, so
    // key 132 is pressed just for the first row, and the third row attaches the customer and
    // leaves the regim. Placed earlier, the confirmed row would hand its open sale to the others.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        rig.answerer->shown.clear();
        rig.fiscal->calls.clear();
        if (S().Regim != regCustomer) rig.Key(132);
        ASSERT_EQ(S().Regim, regCustomer);
        rig.answerer->answers = {r.confirm};
        rig.Key(134, r.key);
        EXPECT_EQ(S().Regim, r.regim);
        EXPECT_EQ(S().Check->head->customer.id, r.customer);
        // An attached customer switches policyMode to 2, and without one it stays 0. The declined
        // row thus also shows that no trace of the customer's prices is left behind.
        EXPECT_EQ(S().Check->policyMode, r.customer ? 2 : 0);
        EXPECT_EQ(rig.fiscal->Count("PrintCheckItems"), r.customer ? 1 : 0);
        EXPECT_EQ(rig.answerer->Count("info"), std::string(r.key) == "S99" ? 1 : 0)
            << (rig.answerer->shown.empty() ? "" : rig.answerer->shown.back().text);
    }
    // The question named the customer as the tables have it.
    EXPECT_EQ(rig.answerer->shown.back().text.rfind("SIA 'Abc'\nRiga\n", 0), 0u) << rig.answerer->shown.back().text;
}

TEST_F(ServiceRig, ACustomerAuthorisedInTheCustomerRegimNeverDropsAnOpenReceipt) {
    rig.Key(162, "1");   // a line on the receipt
    ASSERT_EQ(S().Check->items->Count(), 1);
    // The regim is set directly, to reach the customer entry with a line already on the receipt.
    // In the test before this one the receipt was empty at the same point.
    S().SetRegim(regCustomer);
    S().GlobalCredit->SetOffline(true);
    rig.answerer->answers = {true};
    rig.Key(134, "S21");
    EXPECT_EQ(S().Check->items->Count(), 1);
    EXPECT_EQ(S().Check->head->customer.id, 11);
    // With a line present the till goes on to payment. An empty receipt would have gone to goods
    // entry (regStep), as the confirmed row of the previous test shows.
    EXPECT_EQ(S().Regim, regPay);
}

TEST_F(ServiceRig, ARequisiteCustomerChosenWithoutAReceiptStartsASale) {
    rig.Key(149);
    TFrameSelectRekCustomer* frame = nullptr;
    for (QWidget* w : rig.form->findChildren<QWidget*>())
        if (auto* f = dynamic_cast<TFrameSelectRekCustomer*>(w)) frame = f;
    ASSERT_NE(frame, nullptr);
    // isVisibleTo asks whether the widget would be seen if the form were shown, so the check works
    // even when the window itself is not on the screen.
    EXPECT_FALSE(rig.form->GridCheck()->isVisibleTo(rig.form.get()));
    // OK without a row chosen: told, the receipt untouched.
    frame->Grid->setCurrentCell(-1, -1);
    frame->ShowSelectedRequisites();
    ASSERT_EQ(frame->SelectedIid(), 0);
    frame->ProcessKey(62, "");
    EXPECT_EQ(rig.answerer->Count("info"), 1);
    EXPECT_TRUE(S().Check->IsIdle());
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_TRUE(rig.form->GridCheck()->isVisibleTo(rig.form.get()));

    rig.Key(149);
    // Customer.dbf holds two records, but just the one with id "0" belongs to this register.
    // Customer 11 must not be listed.
    ASSERT_EQ(frame->Grid->rowCount(), 1);
    frame->Grid->setCurrentCell(0, 1);
    frame->ShowSelectedRequisites();
    // Every row of the register has id "0": the receipt's customer is the row's iid.
    ASSERT_EQ(platform::Trim(frame->GetId()), "0");
    const int32_t iid = frame->SelectedIid();
    // A customer id of 0 on the receipt means no customer, so taking the row's own id "0" would
    // look as if nobody had been chosen. The iid has to be a different, non-zero number.
    ASSERT_NE(iid, 0);
    frame->ProcessKey(62, "");   // the frame's OK
    EXPECT_EQ(S().Regim, regStep);
    EXPECT_EQ(S().Check->state, CheckGoodsEntry);
    EXPECT_EQ(S().Check->head->customer.id, iid);
    EXPECT_EQ(S().Check->head->customer.code, "R1");
    EXPECT_EQ(S().Check->head->customer.name, "SIA 'Rek'");
    EXPECT_EQ(S().Check->head->customer.loaded, 1);
    EXPECT_TRUE(rig.form->GridCheck()->isVisibleTo(rig.form.get()));
    // Once its work is done the frame is detached from the form. The object is still alive here,
    // as the test goes on using the pointer.
    EXPECT_EQ(frame->parent(), nullptr);
}

// The register belongs to the customer regim it was opened in: whatever
// leaves that regim takes the frame away, and the sale goes on with the
// receipt in view.
TEST_F(ServiceRig, TheRequisiteFrameGoesWithItsRegim) {
    // Walks the form's widgets anew at each call and keeps no pointer, because the frame may be
    // detached or gone after the regim changes.
    auto frameShown = [&] {
        for (QWidget* w : rig.form->findChildren<QWidget*>())
            if (dynamic_cast<TFrameSelectRekCustomer*>(w) && w->isVisibleTo(rig.form.get())) return true;
        return false;
    };
    auto gridShown = [&] { return rig.form->GridCheck()->isVisibleTo(rig.form.get()); };
    rig.Key(162, "1");   // a line on the receipt
    rig.Key(23);          // the payment info
    ASSERT_EQ(S().Regim, regPayInfo);
    // The regim is set by hand, and key 149 then opens the register within it. From here the way
    // back leads to the payment info, not to the start of a sale.
    S().SetRegim(regCustomerPayInfo);
    rig.Key(149);
    ASSERT_TRUE(frameShown());
    EXPECT_FALSE(gridShown());
    // Back to the payment by a key past the frame: the frame goes.
    rig.Key(138);
    EXPECT_EQ(S().Regim, regPayInfo);
    EXPECT_FALSE(frameShown());
    EXPECT_TRUE(gridShown());
    // Opened again and the receipt paid: the next sale is in view.
    S().SetRegim(regCustomerPayInfo);
    rig.Key(149);
    ASSERT_TRUE(frameShown());
    S().SetRegim(regPayInfo);
    // The payment finishes the receipt while the till is in regPayInfo. The next sale must find
    // the grid visible, otherwise the cashier would enter goods without seeing them.
    rig.Key(25, "5.00");
    ASSERT_EQ(S().Regim, regStartCheck) << (rig.answerer->shown.empty() ? "" : rig.answerer->shown.back().text);
    EXPECT_FALSE(frameShown());
    rig.Key(162, "1");
    EXPECT_EQ(S().Regim, regStep);
    EXPECT_TRUE(gridShown());
}

TEST_F(ServiceRig, AnOfflineGiftCardIsShownBeforeItIsUsed) {
    // An unknown card gives false and puts no question, so there is nothing for the cashier to
    // confirm.
    EXPECT_FALSE(GiftCardInfoText(S(), "999"));
    EXPECT_EQ(rig.answerer->Count("yesno"), 0);
    rig.answerer->answers = {true};
    EXPECT_TRUE(GiftCardInfoText(S(), "1234"));
    // Messages are held in code page 1257 while the literals in this source are UTF-8, so the text
    // is converted before the comparison.
    const std::string text = platform::Cp1257ToUtf8(rig.answerer->shown.back().text);
    // The values come from the card's record: 12.5 is its summ and 45658 its date, while type 2
    // reads as "dāvināta". The two spaces before the amount are part of the expected text.
    EXPECT_EQ(text, "1234 Karte atrasta Nominals  12.5 Ls\nderīga termiņš  " +
                        platform::Cp1257ToUtf8(DateText(45658)) + ", tips: dāvināta\nVeikt norēkiņu?");
}

// The PLU pages reloaded from the exchange server: a server that cannot be
// reached leaves the keyboard the cashier has.
TEST(ServicePlu, AFailedFetchKeepsTheKeyboardAndTheCashierIsTold) {
    for (const bool reachable : {false, true}) {
        SCOPED_TRACE(reachable ? "no PLU server: the local pages reload" : "unreachable PLU server");
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
            if (!reachable)
                o.extraIni = "[Exchange]\nServer=127.0.0.1\nFtpPort=1\nServerPluAddress=127.0.0.1\n"
                             "ServerPluFileName=Plu.ini\n";
        }));
        rig.Start();
        ASSERT_EQ(rig.S().PluKeyboard->Buttons()[0]->Caption(), "Maize");
        // Written after the start, so the keyboard still shows the old page. The key keeps goods
        // 1001 but gets the caption "Piens", which tells a reloaded page from the old "Maize".
        std::ofstream(rig.dir.File("Plu.ini")) << "[Plu]\nX=2\nY=2\n[$Top]\n1=,1001,0,Piens\n";
        rig.Key(184);
        // The new Plu.ini lies on disk in both runs. With the server unreachable the old caption
        // must stay, so a failed fetch does not fall back to the local file.
        EXPECT_EQ(rig.S().PluKeyboard->Buttons()[0]->Caption(), reachable ? "Piens" : "Maize");
        EXPECT_EQ(rig.answerer->Count("info"), reachable ? 0 : 1);
        if (!reachable) {
            // The cashier gets one message, and the error log must name the operation that failed.
            EXPECT_NE(rig.Read("Error.log").find("ReloadPluKeyboard"), std::string::npos);
        }
    }
}

TEST(ServiceTaxPanel, TheTaxKeysShowInStartCheckAndInAReturnWhenTheSettingAsks) {
    for (const bool panel : {false, true}) {
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) { o.general = panel ? "TaxPanel=1\n" : ""; }));
        rig.Start();
        TState& s = rig.S();
        // Looks at the key itself, while IsTaxPanelShown gives the rule. Checking both shows that
        // the form follows the rule when the regim changes.
        auto shown = [&] { return s.TaxGroupKeyboard->Buttons()[0]->isVisibleTo(rig.form.get()); };
        rig.Key(3, "2");
        ASSERT_EQ(s.Regim, regStartCheck);
        EXPECT_EQ(IsTaxPanelShown(s), panel);
        EXPECT_EQ(shown(), panel);
        rig.Key(162, "1");
        ASSERT_EQ(s.Regim, regStep);
        EXPECT_FALSE(IsTaxPanelShown(s));
        EXPECT_FALSE(shown());
        // Just the kind of receipt changes, and the regim stays regStep. The rule must turn true
        // again if the setting is on, so a return shows the keys even where a sale hides them.
        s.Check->head->type = HeadReturn;
        EXPECT_EQ(IsTaxPanelShown(s), panel);
    }
}

TEST_F(ServiceRig, AScannedUnknownBarcodeIsBoundOnTheBarcodeForm) {
    std::string seen;
    SetServiceModalRunner([&](QDialog& dialog) {
        auto& form = dynamic_cast<TFrameBarcode&>(dialog);
        seen = form.Display->text().toStdString();
        form.SetCode("1001");
        // The answer is supplied inside the runner, right before SaveDocument puts its question.
        rig.answerer->answers = {true};   // the end key: save the document
        form.SaveDocument();
        // Returns the result the form itself arrived at, so a save that did not close the form as
        // accepted would show in the code returned.
        return form.result();
    });
    const std::string code = ScanDocumentBarcode(S(), "4750000000017");
    EXPECT_EQ(code, "1001") << seen;
    SetServiceModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    // A dialog that is refused gives an empty code, even for the barcode bound a moment ago.
    EXPECT_EQ(ScanDocumentBarcode(S(), "4750000000017"), "");
}

TEST(ServiceHelpers, DaysCompareByTheirWholeDayPartTruncatedTowardZero) {
    const struct {
        double a, b;
        int32_t days;
    } rows[] = {{45658.9, 45658.1, 0}, {45659.0, 45658.99, 1}, {-0.5, 0.5, 0}, {-1.5, 0, -1}, {10, 12.7, -2}};
    // Each value loses its fraction before the subtraction: 45659.0 and 45658.99 give 45659 -
    // 45658 = 1 although they are minutes apart, and 10 and 12.7 give 10 - 12 = -2. For -0.5 and
    // 0.5 both become 0; rounding down would give -1 there.
    for (const auto& r : rows) EXPECT_EQ(CompareDays(r.a, r.b), r.days) << r.a << " " << r.b;
}

TEST_F(ServiceRig, TheCurrencyRegimsPromptWithTheCurrencysCash) {
    // The cash is in hundredths, so 1234 appears as 12.34 in the prompt. The rate plays no part in
    // the text.
    rig.fiscal->currencies[2] = {"EUR", 0.702804, TSumm::OfValue(1234)};
    S().SetRegim(57);
    ASSERT_EQ(S().Regim, 57);
    EXPECT_EQ(rig.form->PromptLine(), platform::Format(MessageText("CurrentCurrencySumm"), {"12.34", "EUR"}));
}

TEST_F(ServiceRig, TheServiceFormsRunModallyAndTheirCancelLeadsBackToTheTill) {
    std::vector<std::string> forms;
    int result = QDialog::Rejected;
    // Notes which form was run and returns the variable result, taken by reference, so the test
    // can change the outcome between keys without setting a new runner.
    SetServiceModalRunner([&](QDialog& dialog) {
        if (dynamic_cast<TCurrRate*>(&dialog)) forms.push_back("rates");
        if (dynamic_cast<TFormSelectCustomer*>(&dialog)) forms.push_back("customers");
        return result;
    });
    S().SetRegim(regReports);
    rig.Key(198);
    // A cancelled form leads to regStartCheck, while the accepted one below leaves the till in
    // regReports. That is why the regim is set again between the two.
    EXPECT_EQ(S().Regim, regStartCheck);
    S().SetRegim(regReports);
    result = QDialog::Accepted;
    rig.Key(198);
    EXPECT_EQ(S().Regim, regReports);
    rig.Key(219);
    EXPECT_EQ(forms, (std::vector<std::string>{"rates", "rates", "customers"}));

    // The pump utilities belong to a fuel station (their screen is tested
    // there); a shop without pumps opens nothing.
    rig.Key(177);
    EXPECT_EQ(S().Regim, regReports);
    EXPECT_EQ(forms, (std::vector<std::string>{"rates", "rates", "customers"}));

    // The fiscal reports' key back to the till, with their range frame put away.
    TFrameFiscalReports* frame = new TFrameFiscalReports(rig.form.get());
    for (const uint8_t regim : {uint8_t(regFiscalReports), uint8_t(regFiscalReportFull)}) {
        frame->ShowFrame();
        S().SetRegim(regim);
        ASSERT_EQ(S().Regim, regim);
        rig.Key(173);
        EXPECT_EQ(S().Regim, regStartCheck);
        // The same key leads out of both regims, but the frame is put away just when leaving
        // regFiscalReports. After regFiscalReportFull it is expected to be still visible.
        EXPECT_EQ(frame->isVisibleTo(rig.form.get()), regim != regFiscalReports) << int(regim);
    }
}

TEST_F(ServiceRig, AReturnTheJournalCannotTakeWaitsForTheNextStartAndTheCashierIsTold) {
    StoreSale(5);
    PrepareReturn(5);
    // The shift's line file turns into something no table can open.
    std::string lines;
    // Finds the line file by its extension, because its name depends on the shift. The ASSERT
    // after the loop stops the test if there is none, before anything is renamed.
    for (const auto& e : std::filesystem::directory_iterator(S().DataAccess->JournalFolder))
        if (e.path().extension() == ".ft") lines = e.path().string();
    ASSERT_FALSE(lines.empty());
    std::filesystem::rename(lines, lines + ".away");
    // A directory under the file's own name makes opening fail. Merely removing the file might let
    // the journal create a fresh one.
    std::filesystem::create_directory(lines);

    rig.answerer->answers = {true};
    rig.Key(205);
    // The device has closed the return by the time the journal fails. It cannot be taken back, so
    // the record has to be kept aside for later and the till freed for the next customer.
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 1);
    EXPECT_EQ(rig.answerer->Count("info"), 1);
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_TRUE(S().Check->IsIdle());
    ASSERT_EQ(unstored::Waiting(S().DataAccess->DataFolder).size(), 1u);

    // The next start stores it.
    std::filesystem::remove(lines);
    std::filesystem::rename(lines + ".away", lines);
    // Puts the good file back and runs the settling step directly, without a restart. The callback
    // supplies the device's next receipt number, which the step may ask for.
    const unstored::TSettled settled = unstored::Settle(
        S().DataAccess->DataFolder, *S().DataAccess->Journal,
        [this]() -> std::optional<int32_t> { return rig.fiscal->nextCheckNumber; });
    EXPECT_EQ(settled.stored, 1);
    std::vector<int> operations;
    for (const auto& [operation, corrected] : Heads()) operations.push_back(operation);
    // The return, operation 2, now follows the opening record and sale 5, and it appears once.
    EXPECT_EQ(operations, (std::vector<int>{11, 1, 2}));
}

// The bank terminal's day report goes to the fiscal device's non-fiscal
// printing; the terminal shows its window while it works.
TEST(ServiceBankReport, TheTerminalsReportLinesArePrintedAsOneDocument) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "no terminal: nothing printed");
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
            if (terminal) o.extraIni = "[BankTerminal]\nDll=BankTerminal.dll\n";
        }));
        rig.Start();
        rig.Key(3, "2");
        rig.Key(222);
        if (!terminal) {
            EXPECT_TRUE(rig.fiscal->nonFiscalDocuments.empty());
            continue;
        }
        // One document means that the report was not split into a document per line. The check is
        // fatal because the loop below reads element 0.
        ASSERT_EQ(rig.fiscal->nonFiscalDocuments.size(), 1u);
        std::string text;
        for (const std::string& line : rig.fiscal->nonFiscalDocuments[0]) text += line + "|";
        EXPECT_NE(text.find("TERMINAL REPORT"), std::string::npos) << text;
        EXPECT_NE(text.find("TOTAL 0.00"), std::string::npos) << text;
    }
}

TEST_F(ServiceRig, TheRestsReportTellsWhenTheDayLastEnded) {
    std::ofstream(rig.dir.File("rests.html")) << "<p>[Lastupdate]</p>";
    std::string text;
    S().InvoiceForm->Output = [&](QTextDocument& doc) { text = doc.toPlainText().toStdString(); };
    rig.answerer->answers = {true};
    rig.Key(169);
    // The text variable starts empty, so this holds whether the field was filled with nothing or
    // no document came out.
    EXPECT_EQ(text, "");   // no end of day yet
    S().DataAccess->SmanLogin->MarkExchange();
    const platform::TDateTime when = S().DataAccess->SmanLogin->GetDate();
    ASSERT_NE(when, 0);
    rig.answerer->answers = {true};
    rig.Key(169);
    // The pattern gives ten characters, two for the day, two for the month, four for the year and
    // two dots, so just the date part is compared and whatever follows it is ignored.
    EXPECT_EQ(text.substr(0, 10), platform::FormatDateTime("dd'.'mm'.'yyyy", when)) << text;
}

TEST_F(ServiceRig, ACustomerTakenWhilePayingCanBeDroppedAgain) {
    rig.Key(162, "1");
    S().SetRegim(regPayInfo);
    ASSERT_EQ(S().Regim, regPayInfo);
    // Key 137 goes from the payment info to the customer entry and key 138 back again. The round
    // trip is made once without choosing anybody, to show that looking does not change the
    // payment.
    rig.Key(137);
    ASSERT_EQ(S().Regim, regCustomerPayInfo);
    rig.Key(138);
    EXPECT_EQ(S().Regim, regPayInfo);
    rig.Key(137);
    ASSERT_EQ(S().Regim, regCustomerPayInfo);

    // A card ending in 71 is S21's: asked, then the receipt is paid with it.
    S().GlobalCredit->SetOffline(true);
    rig.answerer->answers = {true};
    // The last digits of the card are enough: "71" fits intcard 4471 of S21 and not 4472 of S22,
    // so the match is unambiguous.
    rig.Key(135, "71");
    EXPECT_EQ(S().Regim, regPay);
    EXPECT_EQ(S().Check->head->customer.id, 11);
    EXPECT_EQ(S().Check->items->Count(), 1);

    // Key 145 takes the customer off again, id and name alike, but the goods line must stay,
    // because the buyer still pays for it.
    rig.Key(145);
    EXPECT_EQ(S().Check->head->customer.id, 0);
    EXPECT_TRUE(S().Check->head->customer.name.empty());
    EXPECT_EQ(S().Check->items->Count(), 1);
}

}  // namespace
