/*
 * Turns a taken filling into lines of text and back. Serialize opens with a fixed first line,
 * writes one key per line and closes with "end"; Parse accepts the text only with that frame and
 * the three required keys, so a partial text is refused. Each record goes as one word of hex, so
 * its raw bytes cannot upset the splitting into lines and words.
 */
#include "fuel/link/taken_filling.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "fuel/model/kept_file.h"

namespace FuelSubsystem {

namespace {

constexpr const char* kMagic = "TAKEN FILLING 1";

std::string Bytes(const ResumedFillingRecord& r) {
    return HexText(std::string(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes));
}

// The size is checked before the copy: a longer text would run past r.bytes, a shorter one would
// leave its tail unfilled.
ResumedFillingRecord RecordOf(const std::string& word) {
    const std::string bytes = FromHexText(word);
    ResumedFillingRecord r;
    if (bytes.size() != sizeof r.bytes) throw std::invalid_argument("a record of the wrong size");
    std::copy(bytes.begin(), bytes.end(), r.bytes);
    return r;
}

}  // namespace

std::string TTakenFilling::FileName(int32_t pump) { return "Filling_" + std::to_string(pump) + ".rec"; }

std::string TTakenFilling::Serialize() const {
    std::ostringstream out;
    out << kMagic << '\n';
    out << "pump " << pump << '\n';
    out << "filling " << nozzle << ' ' << volume << ' ' << sum << '\n';
    out << "taken " << (taken ? 1 : 0) << '\n';
    for (const auto& [place, record] : puts) out << "put " << place << ' ' << Bytes(record) << '\n';
    // The optional parts are written only when set; without their lines Parse keeps the defaults.
    if (clearOrder) out << "order " << Bytes(*clearOrder) << '\n';
    if (releaseTag != 0) out << "release " << releaseTag << '\n';
    if (automat) out << "automat 1\n";
    out << "end\n";
    return out.str();
}

TTakenFilling TTakenFilling::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic) throw std::invalid_argument("not a taken filling");
    TTakenFilling f;
    bool end = false, sawPump = false, sawFilling = false, sawTaken = false;
    // Each condition also reads the line's values, so a known key with a missing value, or a place
    // out of range such as "put -1", falls through to the final throw just as an unknown key does.
    while (std::getline(in, line)) {
        if (end) throw std::invalid_argument("text after the end");
        std::istringstream words(line);
        std::string key, word;
        words >> key;
        int32_t a = 0;
        if (key == "end") {
            end = true;
        } else if (key == "pump" && words >> f.pump) {
            sawPump = true;
        } else if (key == "filling" && words >> f.nozzle >> f.volume >> f.sum) {
            sawFilling = true;
        } else if (key == "taken" && words >> a) {
            f.taken = a != 0;
            sawTaken = true;
        } else if (key == "put" && words >> a >> word && a >= 0 && a < TResumedFillings::kSlots) {
            f.puts.emplace_back(a, RecordOf(word));
        } else if (key == "order" && words >> word) {
            f.clearOrder = RecordOf(word);
        } else if (key == "release" && words >> f.releaseTag) {
        } else if (key == "automat" && words >> a) {
            f.automat = a != 0;
        } else {
            throw std::invalid_argument("a broken line");
        }
    }
    // A text that stops after "taken 1" has all three keys but no "end", and is refused.
    if (!end || !sawPump || !sawFilling || !sawTaken) throw std::invalid_argument("cut short");
    return f;
}

}  // namespace FuelSubsystem
