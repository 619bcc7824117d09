/*
 * Stores test receipts whose content follows from the check number alone, so a later reader can
 * work out the expected lines again with LinesOf and LineCode.
 */
#pragma once
// A receipt written the way every journal writer writes: open the shift's
// pair, the head, then its lines carrying the head's Id, close the pair.
#include <string>

#include "data/journal/journal.h"
#include "platform/dbf/variant.h"

inline std::string LineCode(int check, int line) { return "C" + std::to_string(check) + "-" + std::to_string(line); }
// Between 1 and 4 lines for a positive check number: 4 gives 1 line, 7 gives 4.
inline int LinesOf(int check) { return 1 + check % 4; }

inline int StoreReceipt(TZirJournal& journal, int check) {
    journal.OpenShift();
    try {
        TZirJournalHead& head = *journal.Head;
        head.Append();
        head.SetTime(45500.25);
        head.SetOperation(1);
        head.SetCheck(check);
        head.SetSman("7");
        head.SetCustomer("0");
        head.SetSumm(static_cast<float>(check % 1000) + 0.5f);
        head.SetCheckGuid("GUID" + std::to_string(check));
        head.SetMemo(std::string(300, 'm'));
        head.Post();
        // Read only after Post, because the lines below need the stored head's Id in CheckId.
        const int id = head.GetFieldValue("Id").AsInteger();
        TZirJournalItems& items = *journal.Items;
        for (int i = 0; i < LinesOf(check); ++i) {
            items.Append();
            items.SetFieldValue("CheckId", platform::Variant(id));
            items.SetCheck(check);
            items.SetType(0);
            items.SetCode(LineCode(check, i));
            items.SetQuantity(static_cast<float>(i + 1));
            items.SetSumm(static_cast<float>(i) + 0.25f);
            items.Post();
        }
        journal.CloseShift();
        return id;
    } catch (...) {
        // The pair is closed on failure too, before the exception goes on to the caller.
        journal.CloseShift();
        throw;
    }
}
