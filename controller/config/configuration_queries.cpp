// The small questions many parts of the program ask the settings.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/common/helpers.h"
#include "controller/commands/fuel_sale_commands.h"
#include "controller/config/configuration.h"
#include "controller/profile/profile.h"
#include "ui/keyboards/regim_table.h"
#include "controller/state/state.h"
#include "screens/fuel/pump_strip.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "receipt/sale_links.h"

namespace {

// Time of day in whole milliseconds: comparing the fractions of two
// date-times as doubles would put 08:00:00 on either side of itself.
int64_t MsOfDay(TDateTime t) {
    // Taking off the floor drops the date and leaves the part of the day, so noon of any date
    // gives 0.5 and then 43,200,000.
    const double fraction = t - std::floor(t);
    return std::llround(fraction * platform::kMSecsPerDay);
}

// system.ini as its lines; the file must exist.
std::vector<std::string> ReadSystemIni(const std::string& startFolder) {
    const std::string path = ResolveProgramPath(startFolder, "system.ini");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw platform::Exception(platform::FormatV("Cannot open file \"%s\". %s", path, std::strerror(errno)));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode keeps the carriage return of a Windows line end; left on, it would become
        // part of the value and spoil the comparison with System.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

bool TConfiguration::IsWorkingTime() const { return IsWorkingTimeAt(platform::Now()); }

// Tells whether the moment lies outside the closed window, whose two edges both count as closed.
// With From 22:00 and To 08:00 the first branch applies: 23:00 and 07:30 are refused, 12:00 is
// allowed. With From 10:00 and To 12:00 the second branch refuses 11:00.
bool TConfiguration::IsWorkingTimeAt(platform::TDateTime now) const {
    const int64_t t = MsOfDay(now);
    const int64_t from = MsOfDay(AlcoholFrom);
    const int64_t to = MsOfDay(AlcoholTo);
    const int64_t endOfDay = MsOfDay(TimeFromHHMMSS("23:59:59"));
    const int64_t startOfDay = MsOfDay(TimeFromHHMMSS("00:00:01"));
    if (from > to) {
        // A window across midnight; the second before and after midnight stay open.
        if ((from <= t && t <= endOfDay) || (startOfDay <= t && t <= to)) return false;
    } else if (from <= t && t <= to) {
        return false;
    }
    return true;
}

// Only the asked text is trimmed; System is compared as it was read.
bool TConfiguration::IsOwnSystem(std::string_view text) const { return platform::Trim(text) == System; }

// The first line with the wanted name decides, and later duplicates are not looked at. The value
// is all that follows the first equals sign, compared untrimmed, so a blank after the sign makes
// it differ.
bool TConfiguration::IsSystemOf(std::string_view name) const {
    for (const std::string& line : ReadSystemIni(StartFolder)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (platform::SameText(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1) == System;
    }
    return System.empty();   // a name that is not there has an empty value
}

// The reverse lookup: finds the first line whose value equals System and returns its name, or "0"
// when none does. The value ends at a second equals sign, so "A=12=x" is matched as 12.
std::string TConfiguration::SystemIniOwnName() const {
    for (const std::string& line : ReadSystemIni(StartFolder)) {
        size_t eq = line.find('=');
        std::string name = line.substr(0, eq);
        std::string value;
        if (eq != std::string::npos) {
            size_t next = line.find('=', eq + 1);
            value = line.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
        }
        if (value == System) return name;
    }
    return "0";
}

std::string TConfiguration::SystemCode3() const {
    // This return also protects the subtraction below, which is unsigned and would wrap for a
    // longer text. "7" becomes "007", while "1234" stays whole.
    if (System.size() >= 3) return System;
    return std::string(3 - System.size(), '0') + System;
}

std::string TConfiguration::ArchiveBaseName(int sequence) const { return SystemCode3() + ZeroPadNumber(sequence, 5); }

std::string TConfiguration::DepartKeyCode(int index) const {
    static const char* const codes[] = {"I", "II", "III", "IV", "V", "VI"};
    // The index counts from 0. The limit 5, the list above and DepartKeyCount() must change
    // together.
    if (index < 0 || index > 5) return {};
    return codes[index];
}

// Picks the entry of the comma list at position kind: with "1,1,2" kind 2 gives 2, while kind 3,
// past the end, gives 1. An entry that is not a number also counts as 1.
int TConfiguration::CopiesFor(int kind) const {
    if (kind < 0) return 1;
    std::string rest = Copies;
    std::vector<std::string> entries;
    // SplitToken takes each entry off rest, which is what ends the loop.
    do {
        entries.push_back(SplitToken(rest, ','));
    } while (!rest.empty());
    if (static_cast<size_t>(kind) >= entries.size()) return 1;
    return platform::StrToIntDef(entries[kind], 1);
}

std::string TConfiguration::RegimLayoutName(int regim) const {
    // Searched from the back, so the last entry wins when an Id occurs twice.
    for (auto it = RegimTable.rbegin(); it != RegimTable.rend(); ++it)
        if (it->Id == regim) return it->Name;
    return {};
}

void TConfiguration::StartFuelScreen() { StartFuelScreens(State); }

// Fills a separate settings object, so a later change to the configuration reaches the receipt
// only when this runs again and the result is handed over.
TReceiptSettings ReceiptSettingsOf(const TConfiguration& c, bool fuelSubsystem) {
    const TConfiguration* config = &c;
    TReceiptSettings s;
    s.fuelSubsystem = fuelSubsystem;
    s.printCode = config->PrintCode;
    s.printBarcode = config->PrintBarcode;
    s.findBarcodeOnExport = config->FindBarcodeOnExport;
    s.codeOnGrid = config->CodeOnGrid;
    s.printInfoCode = config->PrintInfoCode;
    s.printInfoName = config->PrintInfoName;
    s.printInfoAddress = config->PrintInfoAddress;
    s.printInfoRegCode = config->PrintInfoRegCode;
    s.printInfoPpr = config->PrintInfoPPR;
    s.printInfoCard = config->PrintInfoCard;
    s.oskelProfile = IsOskelProfile(config->Profile.get());
    s.bonusCheckFooter = config->BonusCheckFooter;
    return s;
}

TSaleSettings SaleSettingsOf(const TConfiguration& c) {
    TSaleSettings s;
    s.alcoholType = c.AlcoholType;
    s.fuelType = c.FuelType;
    s.paidPLU = c.PaidPLU;
    s.payCardType = c.PayCardType;
    s.mTicketType = c.MTicketType;
    s.giftCardType = c.GiftCardType;
    s.tobaccoType = c.TobaccoType;
    s.serviceType = c.ServiceType;
    s.system = c.System;
    s.kalvenZirMode = c.IsKalvenZirMode();
    s.alcoholFrom = c.AlcoholFrom;
    s.alcoholTo = c.AlcoholTo;
    s.codeTypes = c.CodeTypes.Entries();
    s.maxPrice = c.MaxPrice;
    s.maxQuantity = c.MaxQuantity;
    // Starts from the mode now in force, so that replacing the whole set does not reset it;
    // LoadConfiguration then overwrites it with the value from the file.
    s.restControl = SaleSettings().restControl;
    s.tavrinProfile = IsTavrinProfile(c.Profile.get());
    s.fuelStationProfile = IsOilProfile(c.Profile.get());
    s.scalesBarcodePrefix = c.ScalesBarcodePrefix;
    s.ownDepartId = c.OwnDepartId;
    return s;
}
