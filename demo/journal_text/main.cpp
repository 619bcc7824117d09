// The journal of a start folder as text: every live record of every shift's
// head (.fh) and line (.ft) file, one record a line with its filled fields,
// read back from the files as another program would. scripts/run --demo-sale
// keeps it beside the sale's screenshots and checks the sale in it.
//
//   tillant-journal-text <journal folder>
//   tillant-journal-text <table.dbf>      one table the same way (the automat
//                                         journal), a Card field masked
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "platform/text/text.h"

namespace {

std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && (name.ends_with(".fh") || name.ends_with(".ft"))) names.push_back(name);
        }
        closedir(dir);
    }
    // A shift's heads before its lines.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string sa = a.substr(0, a.size() - 3), sb = b.substr(0, b.size() - 3);
        if (sa != sb) return sa < sb;
        return a.ends_with(".fh") && b.ends_with(".ft");
    });
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <journal folder | table.dbf>\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    std::vector<std::string> names;
    bool maskCard = false;
    if (folder.size() > 4 && folder.ends_with(".dbf")) {
        const size_t slash = folder.rfind('/');
        names.push_back(slash == std::string::npos ? folder : folder.substr(slash + 1));
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
        maskCard = true;
    } else {
        names = Files(folder);
    }
    if (names.empty()) {
        std::fprintf(stderr, "no journal files in %s\n", folder.c_str());
        return 1;
    }
    try {
        for (const std::string& name : names) {
            platform::dbf::Table table;
            table.SetDatabaseName(folder);
            table.SetTableName(name);
            table.Open();
            std::printf("== %s (%s)\n", name.c_str(),
                        name.ends_with(".fh") ? "heads" : name.ends_with(".ft") ? "lines" : "records");
            for (table.First(); !table.Eof(); table.Next()) {
                std::string line = "#";
                line.append(std::to_string(table.RecNo()));
                for (int i = 0; i < table.FieldCount(); ++i) {
                    const platform::Variant v = table.Get(i);
                    if (v.IsNull()) continue;
                    std::string text = platform::Trim(v.AsString());
                    if (text.empty()) continue;
                    if (maskCard && table.Field(i).name == "Card") text = std::string(text.size(), '*');
                    line.append(" ").append(table.Field(i).name).append("=").append(platform::Cp1257ToUtf8(text));
                }
                std::printf("%s\n", line.c_str());
            }
            table.Close();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", platform::Cp1257ToUtf8(e.what()).c_str());
        return 1;
    }
    return 0;
}
