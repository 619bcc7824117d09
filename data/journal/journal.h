#pragma once
// The sale journal: one pair of tables per fiscal shift, named after the
// shift identifier the fiscal device reports: "<shift>.fh" holds one record
// per operation, "<shift>.ft" the lines of those operations. Every writer
// opens the current pair just before writing and closes it right after;
// closing forces what was written to disk, so a receipt the fiscal device
// has closed survives a crash or a power cut.
//
// A store is all or nothing. A head appended during a store is written
// marked deleted and stays invisible (also to other dBase tools) until
// CloseShift: the lines reach the disk first, then the heads become live,
// then the heads reach the disk. A store cut short by a crash, a power cut
// or a full disk leaves no live head; its lines are marked deleted when the
// store fails, or at the next OpenShift after a crash. Readers take a line
// as stored only when its head (by CheckId) is live.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/base_table.h"
#include "platform/datetime/datetime.h"

class TZirJournal;

// Shared by the head and the items: a pair file whose field positions are
// looked up at every open, with the three kinds of accessor the writers use.
class TZirJournalTable : public TZirBaseTable {
public:
    // Creates the current shift's file when it is missing, then opens it.
    void OpenIfExists() override;
    const TableFieldDef* GetFieldDefs() const override { return defs_; }
    int GetFieldDefCount() const override { return defCount_; }
    // Opens one file of a pair ("name" gets the table's extension) and looks
    // its fields up; true when the table is open afterwards. A missing file
    // is not created.
    bool OpenFile(const std::string& name);

    // What distinguishes the head from the items.
    struct Kind {
        const char* extension;       // ".fh"
        const char* logSource;       // where a file that cannot be opened is reported
        const char* missingText;     // appended to the message of a missing field
        const char* const* fields;   // the fields with accessors, in lookup order
        int fieldCount;
    };

    // Posts the pending record; a failure leaves the whole store abandoned
    // at CloseShift.
    void Post();

protected:
    TZirJournalTable(TZirJournal& journal, const Kind& kind, const TableFieldDef* defs, int defCount);

    // Guarded: the field must be there and a record current (or being appended).
    platform::Variant GetGuarded(int field) const;
    void SetGuarded(int field, const platform::Variant& value);
    // Lenient: an absent field reads as null and ignores writes.
    platform::Variant GetLenient(int field) const;
    void SetLenient(int field, const platform::Variant& value);
    // Direct: no record test; an absent field still raises "FieldOrRecordNotFound".
    platform::Variant GetDirect(int field) const;
    void SetDirect(int field, const platform::Variant& value);
    int Position(int field) const { return positions_[static_cast<size_t>(field)]; }

private:
    void Guard(int position) const;

    TZirJournal& journal_;
    const Kind& kind_;
    const TableFieldDef* defs_;
    int defCount_;
    std::unique_ptr<int[]> positions_;
};

class TZirJournalHead : public TZirJournalTable {
public:
    explicit TZirJournalHead(TZirJournal& journal);

    // The journal folder with "*.fh": every shift's head file.
    std::string FileMask() const;

    void SetTime(platform::TDateTime value);
    int32_t GetOperation() const;
    void SetOperation(int32_t value);
    int32_t GetCheck() const;
    void SetCheck(int32_t value);
    void SetSman(const std::string& value);
    std::string GetCustomer() const;
    void SetCustomer(const std::string& value);
    std::string GetCard() const;
    void SetCard(const std::string& value);
    double GetDiscount() const;
    void SetDiscount(double value);
    double GetDiscSumm() const;
    void SetDiscSumm(double value);
    double GetSumm() const;
    void SetSumm(double value);
    void SetSubclient(const std::string& value);
    void SetCheckGuid(const std::string& value);
    int32_t GetZetNumber() const;
    void SetZetNumber(int32_t value);
    std::string GetMemo() const;
    void SetMemo(const std::string& value);
};

class TZirJournalItems : public TZirJournalTable {
public:
    explicit TZirJournalItems(TZirJournal& journal);

    void SetCheck(int32_t value);
    void SetType(int32_t value);
    void SetCode(const std::string& value);
    void SetBarcode(const std::string& value);
    void SetPrice(double value);
    double GetQuantity() const;
    void SetQuantity(double value);
    void SetPriceList(int32_t value);
    void SetDiscPcnt(double value);
    void SetDiscPrice(double value);
    void SetTaxNumber(int32_t value);
    void SetTaxPcnt(double value);
    void SetDepart(int32_t value);
    double GetSumm() const;
    void SetSumm(double value);
    void SetDiscSumm(double value);
    int32_t GetFlags() const;
    void SetFlags(int32_t value);
    void SetUnitId(int32_t value);
    void SetUnitName(const std::string& value);
    void SetSumm2(double value);
    bool HasSended() const;
    bool GetSended() const;
    void SetSended(bool value);
};

class TZirJournal {
public:
    TZirJournal();
    ~TZirJournal();
    TZirJournal(const TZirJournal&) = delete;
    TZirJournal& operator=(const TZirJournal&) = delete;

    // Where the shift identifier comes from: the fiscal device of the controller.
    void SetShiftSource(std::function<std::string()> source) { shiftSource_ = std::move(source); }

    // Binds both tables to the journal folder (closing them).
    void SetFolder(const std::string& folder);
    // Opens the current shift's pair, creating missing files.
    void OpenShift();
    // Completes the store: forces the lines to disk, makes the heads of the
    // store live and forces them to disk, closes both files. Called after
    // the last write, also when a write failed: after a failed post it
    // abandons the store instead, without raising.
    void CloseShift();
    // As CloseShift, for a store that something else covers until its heads
    // are on disk: the program's later work forces the lines, makes the
    // heads live and forces them, in that order, and then calls `onDisk`
    // with whether they got there. Until the heads are live every open of
    // the heads' file waits, so readers and the next store see the store
    // whole. A store that is abandoned calls `onDisk` with false at once.
    void CloseShiftLater(std::function<void(bool onDisk)> onDisk);
    // Takes back everything written since OpenShift (the writer failed
    // between posts) and closes both files. Never raises; problems are logged.
    void AbandonShift();
    // Opens the pair "name.fh", "name.ft" of any shift; nothing is created.
    bool OpenFile(const std::string& name);
    void Close() { CloseShift(); }
    // The current shift identifier, asked afresh each time.
    std::string ShiftName() const;

    std::unique_ptr<TZirJournalHead> Head;
    std::unique_ptr<TZirJournalItems> Items;

private:
    friend class TZirJournalTable;
    void Finish(std::function<void(bool)>* onDisk);
    void DropOrphanLines();
    void Forget();

    std::function<std::string()> shiftSource_;
    // The store in progress: heads written pending, lines written, and
    // whether a post failed.
    std::vector<uint32_t> pendingHeads_;
    std::vector<uint32_t> storedLines_;
    bool failed_ = false;
};
