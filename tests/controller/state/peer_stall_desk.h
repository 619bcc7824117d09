#pragma once
// The whole program with its network peers able to stop answering: the
// central database (the Firebird test server) behind a proxy on 127.0.0.1
// that forwards, never answers, or stalls after the login; and the credit
// server's stand-in, which can hold its customer lookups or answer them late.
// The four things a cashier does that ask those peers are here as actions:
// open the goods lookup, press "New" in the customer form, present a
// customer card, read a gift card in the payment.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "controller/commands/document_commands.h"
#include "controller/commands/sale_commands.h"
#include "controller/state/state.h"
#include "links/credit/credit_module.h"
#include "links/central/rests.h"
#include "screens/customers/form_select_customer.h"
#include "screens/gift_cards/form_gift_cards.h"
#include "tests/controller/commands/pay/pay_desk.h"
#include "tests/support/credit_hold.h"
#include "tests/support/stall_proxy.h"

class PeerStallDesk {
public:
    enum Action { Lookup, CustomerNew, CustomerCard, GiftCardRead };
    enum Server { Answers, Silent, Stalls };

    // `database`, `user`, `password`: the central test database.
    PeerStallDesk(const std::string& database, const std::string& user, const std::string& password)
        : proxy_("127.0.0.1", 3050) {
        loginRounds_ = LoginRounds(database, user, password);
        const std::string ini = "[RestControl]\nRestControl=1\nAddress=127.0.0.1/" + std::to_string(proxy_.Port()) +
                                "\nDatabaseName=" + database + "\nUserName=" + user + "\nPassword=" + password +
                                "\n[Credit]\nClientsActive=1\nGiftCardsActive=1\nGiftCardPayType=6\n"
                                "MaxGiftCardSumm=100\n"
                                // Without the bill-payment client the customer key opens the customer form.
                                "[VornPaid]\nActive=0\n";
        desk_ = std::make_unique<PayDesk>(
            ini, "",
            std::map<std::string, demo::TRows>{
                {"Subclients.dbf",
                 {{{"Id", platform::Variant(21)},
                   {"Idclient", platform::Variant(11)},
                   {"Code", platform::Variant("S21")},
                   {"Active", platform::Variant(1)},
                   {"Payments", platform::Variant(1)}}}},
                {"Customer.dbf",
                 {{{"id", platform::Variant("11")},
                   {"code", platform::Variant("C11")},
                   {"name", platform::Variant("SIA 'Abc'")},
                   {"cred_active", platform::Variant(1)}}}}});
        desk_->Fiscal().cardPays = {{6, "Davanu karte"}};
        // The goods lookup is cancelled once it is built (its rests asked for);
        // the customer form's "New" is pressed, then the form is cancelled.
        SetSaleFormRunners([](TFormSelectCode&) { return std::string(); }, nullptr);
        previousForms_ = SetModalFormRunner([](QDialog& form) {
            if (auto* customers = dynamic_cast<TFormSelectCustomer*>(&form)) customers->ButtonNewClick();
            return int(QDialog::Rejected);
        });
    }
    ~PeerStallDesk() {
        SetModalFormRunner(previousForms_);
        SetSaleFormRunners(nullptr, nullptr);
        // The peers answer again: what is under way ends before the program does.
        hold_.reset();
        proxy_.Forward();
        desk_.reset();
        unsetenv("TILLANT_CREDIT_DELAY_MS");
    }
    PeerStallDesk(const PeerStallDesk&) = delete;
    PeerStallDesk& operator=(const PeerStallDesk&) = delete;

    TState& S() { return desk_->S(); }
    ProgramRig& Rig() { return desk_->rig; }

    // How long the desk waits for a peer before it gives up (the central
    // database and the credit server alike).
    void SetLimitMs(int32_t ms) {
        S().Rests->SetLimitMs(ms);
        S().CreditModule->AnswerLimitMs = ms;
    }

    // The central database, as the proxy plays it.
    void Central(Server server) {
        if (server == Answers) proxy_.Forward();
        if (server == Silent) proxy_.Silent();
        if (server == Stalls) proxy_.StallAfter(loginRounds_);
    }
    // The credit server: its lookups answer, never answer, or answer after
    // `ms` milliseconds.
    void Credit(Server server, int ms = 0) {
        hold_.reset();
        unsetenv("TILLANT_CREDIT_DELAY_MS");
        if (server == Silent) hold_ = std::make_unique<CreditServerHold>();
        if (server == Stalls) setenv("TILLANT_CREDIT_DELAY_MS", std::to_string(ms).c_str(), 1);
    }

    // Brings the receipt where the action is pressed: a goods line (regim
    // Step), and for the customer form and the gift card the payment. The
    // line's stock check asks the central database: prepare while it answers.
    void Prepare(Action action) {
        Rig().answerer->answers = {true};   // sold though the central stock has none
        Rig().Key(5, "1001");
        if (action == CustomerNew || action == GiftCardRead) Rig().Key(23);
        Rig().answerer->shown.clear();
    }
    void Run(Action action) {
        switch (action) {
        case Lookup: Rig().Key(5, ""); break;
        case CustomerNew: Rig().Key(8); break;
        case CustomerCard:
            Rig().answerer->answers = {false};   // the customer found is not taken
            Rig().Key(134, "S21");
            break;
        case GiftCardRead:
            // The gift-card form comes up, reads the card and is cancelled.
            QTimer::singleShot(0, [] {
                auto* form = qobject_cast<TFormGiftCards*>(QApplication::activeModalWidget());
                if (!form) return;
                form->ProcessKey(116, "GC500");
                form->done(QDialog::Rejected);
            });
            Rig().Key(35, "1.00");
            break;
        }
    }

    StallProxy& Proxy() { return proxy_; }

private:
    int LoginRounds(const std::string& database, const std::string& user, const std::string& password) {
        platform::fb::ConnectParams p;
        p.database = "127.0.0.1/" + std::to_string(proxy_.Port()) + ":" + database;
        p.user = user;
        p.password = password;
        platform::fb::Connection c;
        c.Open(p);
        return proxy_.LastRounds();
    }

    StallProxy proxy_;
    int loginRounds_ = 0;
    std::unique_ptr<CreditServerHold> hold_;
    std::unique_ptr<PayDesk> desk_;
    TModalFormRunner previousForms_;
};
