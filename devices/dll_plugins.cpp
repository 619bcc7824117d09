/*
 * Binds the operations of five plug-ins and wraps each call to them. The base Load calls
 * BindExports, and a false answer makes it unload and fail. Each Unload clears its own pointers
 * before the base frees the library they point into. Wrappers call the plug-in first and then
 * CheckError, which throws what the plug-in reports about that call.
 */
#include "devices/dll_plugins.h"

#include "platform/text/text.h"

bool TRoles::BindExports() {
    validate_ = Bind<RolesValidateFn>("Validate");
    value_ = Bind<RolesValueFn>("Value");
    return validate_ && value_;
}

void TRoles::Unload() {
    validate_ = nullptr;
    value_ = nullptr;
    TDllInterface::Unload();
}

bool TRoles::Validate(const std::string& operation, const std::string& rolePath) const {
    EnsureLoaded();
    uint8_t allowed = validate_(operation.c_str(), rolePath.c_str());
    CheckError();
    return allowed != 0;
}

std::string TRoles::Value(const std::string& name, const std::string& rolePath) const {
    EnsureLoaded();
    const char* text = value_(name.c_str(), rolePath.c_str());
    // Copied before CheckError, because that calls the plug-in again and the returned text is the
    // plug-in's own memory.
    std::string copy = text ? text : "";
    CheckError();
    return copy;
}

bool TZirScales::BindExports() {
    getWeight_ = Bind<ScaleGetWeightFn>("GetWeight");
    return getWeight_ != nullptr;
}

void TZirScales::Unload() {
    getWeight_ = nullptr;
    TDllOptional::Unload();
}

std::string TZirScales::GetWeight() const {
    // Unlike the parsers, which answer null when they are off, a scale that is not loaded raises
    // an exception here.
    EnsureLoaded();
    const char* text = getWeight_();
    std::string weight = platform::Trim(text ? text : "");
    CheckError();
    return weight;
}

TBarcodeParser::TBarcodeParser() {
    // The plug-in writes its texts through these pointers into the arrays of this object, so the
    // record is good only as long as the object.
    record_.code = code_;
    record_.barcode = barcode_;
}

bool TBarcodeParser::BindExports() {
    parse_ = Bind<BarcodeParseFn>("Parse");
    return parse_ != nullptr;
}

void TBarcodeParser::Unload() {
    parse_ = nullptr;
    TDllOptional::Unload();
}

const BarcodeParseResult* TBarcodeParser::Parse(const std::string& text) {
    if (!parse_) return nullptr;
    // Cleared first, so flags left by the previous scan cannot pass for a result of this one.
    record_.flags = 0;
    parse_(text.c_str(), &record_);
    // Whatever the plug-in wrote, the texts end inside their buffers.
    code_[BARCODE_CODE_SIZE - 1] = '\0';
    barcode_[BARCODE_BARCODE_SIZE - 1] = '\0';
    CheckError();
    return record_.flags != 0 ? &record_ : nullptr;
}

bool TPointTicketParser::BindExports() {
    parse_ = Bind<PointTicketParseFn>("Parse");
    return parse_ != nullptr;
}

void TPointTicketParser::Unload() {
    parse_ = nullptr;
    TDllOptional::Unload();
}

const PointTicketRecord* TPointTicketParser::Parse(const std::string& text) {
    if (!parse_) return nullptr;
    parse_(text.c_str(), &buffer_);
    CheckError();
    return buffer_.ticket[0] != '\0' ? &buffer_ : nullptr;
}

bool TExternalReport::BindExports() {
    exportJournal_ = Bind<ExportJournalFn>("ExportJournal");
    return exportJournal_ != nullptr;
}

void TExternalReport::Unload() {
    exportJournal_ = nullptr;
    TDllOptional::Unload();
}

void TExternalReport::ExportJournal(const std::string& path) const {
    // With the plug-in off the export is simply skipped, without an exception.
    if (!exportJournal_) return;
    exportJournal_(path.c_str());
    CheckError();
}
