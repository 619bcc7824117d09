#pragma once
// Stock documents (document.dh, document.di), press delivery notes (psh.dbf,
// psi.dbf), the list of exported journal files (journal.dbf) and the scratch
// table of the journal export (journal.tmp). The program creates all of them.
#include <memory>
#include <string>

#include "data/tables/defined_table.h"

class TZirDocumentHead : public TZirDefinedTable {
public:
    TZirDocumentHead();
};

class TZirDocumentItems : public TZirDefinedTable {
public:
    TZirDocumentItems();
    void OpenIfExists() override;
};

class TZirDocument {
public:
    TZirDocument();
    ~TZirDocument();
    // Binds both tables to the document folder.
    void SetFolder(const std::string& folder);
    // Opens both tables, creating missing files.
    void Open();
    void Close();

    TZirDocumentHead& Head() { return *head_; }
    TZirDocumentItems& Items() { return *items_; }

private:
    std::unique_ptr<TZirDocumentHead> head_;
    std::unique_ptr<TZirDocumentItems> items_;
};

class TZirPSHead : public TZirDefinedTable {
public:
    TZirPSHead();
};

class TZirPSItems : public TZirDefinedTable {
public:
    TZirPSItems();
};

class TZirPS {
public:
    TZirPS();
    ~TZirPS();
    void SetFolder(const std::string& folder);
    void Open();
    void Close();

    TZirPSHead& Head() { return *head_; }
    TZirPSItems& Items() { return *items_; }

private:
    std::unique_ptr<TZirPSHead> head_;
    std::unique_ptr<TZirPSItems> items_;
};

class TZirJournalExchange : public TZirDefinedTable {
public:
    TZirJournalExchange();
};

class TZirJournalTmp : public TZirDefinedTable {
public:
    TZirJournalTmp();
    // Creates journal.tmp anew, empty, and opens it for this object alone.
    void OpenIfExists() override;
};
