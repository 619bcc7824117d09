#pragma once
// The five plug-in bindings: the roles module, the scale, the barcode parser,
// the point-ticket parser and the external report.
#include "devices/dll_interface.h"

#include <string>

// The security roles module; its load failures reach the caller.
class TRoles : public TDllInterface {
public:
    std::string SectionName() const override { return "Roles"; }
    std::string DllName() const override { return "Roleward"; }
    bool BindExports() override;
    void Unload() override;

    bool Validate(const std::string& operation, const std::string& rolePath) const;
    std::string Value(const std::string& name, const std::string& rolePath) const;

private:
    RolesValidateFn validate_ = nullptr;
    RolesValueFn value_ = nullptr;
};

class TZirScales : public TDllOptional {
public:
    std::string SectionName() const override { return "Scales"; }
    bool BindExports() override;
    void Unload() override;

    // The weight text without surrounding blanks and control characters; a
    // scale fault raises the plug-in's text.
    std::string GetWeight() const;

private:
    ScaleGetWeightFn getWeight_ = nullptr;
};

class TBarcodeParser : public TDllOptional {
public:
    TBarcodeParser();
    std::string SectionName() const override { return "Barcode"; }
    bool BindExports() override;
    void Unload() override;

    // The parser's result for a scanned text, or null when there is no
    // parser or it set no flag (the text is then an ordinary barcode). The
    // record lives in this object until the next Parse.
    const BarcodeParseResult* Parse(const std::string& text);

private:
    BarcodeParseFn parse_ = nullptr;
    char code_[BARCODE_CODE_SIZE] = {};
    char barcode_[BARCODE_BARCODE_SIZE] = {};
    BarcodeParseResult record_{};
};

class TPointTicketParser : public TDllOptional {
public:
    std::string SectionName() const override { return "PointTicket"; }
    bool BindExports() override;
    void Unload() override;

    // The prepayment record of a ticket, or null when there is no parser or
    // the text is no ticket. The buffer is not cleared between calls.
    const PointTicketRecord* Parse(const std::string& text);
    bool IsBound() const { return parse_ != nullptr; }

private:
    PointTicketParseFn parse_ = nullptr;
    PointTicketRecord buffer_{};
};

class TExternalReport : public TDllOptional {
public:
    std::string SectionName() const override { return "ExternalReports"; }
    bool BindExports() override;
    void Unload() override;

    // Hands the plug-in the journal text file just exported; nothing without one.
    void ExportJournal(const std::string& path) const;

private:
    ExportJournalFn exportJournal_ = nullptr;
};
