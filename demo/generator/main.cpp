// Writes the Data tables of the demo start folder (cashiers, taxes,
// departments, a few hundred goods with Latvian names and barcodes), the PLU
// pages that put every one of those goods on a key (Plu.ini), and encrypts
// the demo roles rules into Rules.dat. With --station the folder is a fuel
// station's: the fuels are goods too, and Automats.dbf lists the payment
// automats at the pumps.
//
//   tillant-demo-data <start folder> <rules.xml> [--station]
//   tillant-demo-data --station-driver <libFiscalDrv.so> <driver folder>
//
// The second form sets up the station in the fiscal driver's fuel view, as
// the service does when a station is installed: three fuels with prices,
// three tanks with stock, four pumps of two nozzles each. The driver keeps
// it in its folder (TILLANT_FISCALDRV_DIR) from then on.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "data/tables/automat.h"
#include "demo/generator/demo_tables.h"
#include "fiscaldrv.h"
#include "libs/roleward/rules_cipher.h"
#include "platform/text/text.h"

namespace {

using platform::Variant;

// The EAN-13 check digit of twelve digits.
char CheckDigit(const std::string& twelve) {
    int sum = 0;
    for (size_t i = 0; i < 12; ++i) sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// Goods names from a kind and a maker's word; prices follow the kind.
struct Kind {
    const char* name;
    double price;
    int tax;
};
const Kind kinds[] = {
        {"Maize rudzu", 1.19, 2},    {"Maize baltā", 0.99, 2},      {"Piens 2%", 0.89, 2},
        {"Kefīrs", 1.05, 2},         {"Biezpiens", 1.65, 2},         {"Siers Krievijas", 3.49, 2},
        {"Sviests", 2.79, 2},        {"Olas 10 gab.", 2.35, 2},      {"Ābolu sula", 1.49, 1},
        {"Minerālūdens", 0.65, 1},   {"Kafija malta", 4.99, 1},      {"Tēja zaļā", 2.19, 1},
        {"Cukurs", 1.09, 1},         {"Milti kviešu", 0.95, 1},      {"Griķi", 1.39, 1},
        {"Rīsi", 1.29, 1},           {"Makaroni", 0.99, 1},          {"Desa vārītā", 3.95, 1},
        {"Šķiņķis", 4.49, 1},        {"Vistas fileja", 5.79, 1},     {"Zivis kūpinātas", 6.20, 1},
        {"Šokolāde", 1.85, 1},       {"Cepumi", 1.35, 1},            {"Saldējums", 1.75, 1},
        {"Kartupeļi 1 kg", 0.69, 2}, {"Burkāni 1 kg", 0.79, 2},      {"Āboli 1 kg", 1.59, 2},
        {"Banāni 1 kg", 1.39, 2},    {"Ziepes", 1.25, 1},            {"Zobu pasta", 2.45, 1},
        {"Sērkociņi", 0.25, 1},      {"Laikraksts", 0.90, 3},
};
const char* const makers[] = {"Lāči", "Rīga", "Tukums", "Cēsis", "Valmiera", "Kurzeme",
                              "Daugava", "Gauja", "Līgatne", "Smiltene"};
constexpr int kMakers = sizeof makers / sizeof *makers;
constexpr int kKinds = sizeof kinds / sizeof *kinds;
// The PLU pages group the kinds four by four, in their order (a page name
// holds no comma: it is a field of the key lines).
const char* const groups[] = {"Maize un piens", "Piena produkti", "Dzērieni",         "Bakaleja",
                              "Gaļa",           "Zivis un saldumi",   "Dārzeņi un augļi", "Saimniecība"};
constexpr int kKindsPerGroup = 4;
static_assert(sizeof groups / sizeof *groups * kKindsPerGroup == kKinds);

// The goods code of a kind's maker: codes run kind by kind from 1001.
std::string GoodsCode(int kind, int maker) { return std::to_string(1000 + kind * kMakers + maker + 1); }

demo::TRows Goods(demo::TRows& barcodes) {
    demo::TRows rows;
    int id = 0;
    for (int k = 0; k < kKinds; ++k)
        for (int m = 0; m < kMakers; ++m) {
            const Kind& kind = kinds[k];
            const char* maker = makers[m];
            ++id;
            const std::string code = GoodsCode(k, m);
            const std::string name = Cp(kind.name) + " " + Cp(maker);
            const double price = kind.price + 0.10 * (id % 7);
            rows.push_back({{"id", Variant(id)},
                            {"code", Variant(code)},
                            {"name", Variant(name)},
                            {"check_name", Variant(name.substr(0, 27))},
                            {"price_buy", Variant(price * 0.7)},
                            {"price_sale", Variant(price)},
                            {"unit", Variant(0)},
                            {"tax", Variant(kind.tax)},
                            {"tax_pcnt", Variant(kind.tax == 1 ? 21.0 : kind.tax == 2 ? 12.0 : 0.0)},
                            {"type", Variant(0)}});
            std::string twelve = std::to_string(id);
            twelve = "4750" + std::string(8 - twelve.size(), '0') + twelve;
            barcodes.push_back({{"code", Variant(code)}, {"barcode", Variant(twelve + CheckDigit(twelve))}});
        }
    return rows;
}

// Plu.ini: the top page holds the first maker's goods of the first eight
// kinds and a key for each group; a group's page a key for each of its
// kinds; a kind's page its goods. Goods keys leave the caption empty, so the
// keyboard shows the goods' receipt name; the program adds the keys back up.
std::string PluPages() {
    // Four rows of keys leave two lines of a goods name readable at 800x600.
    std::string ini = "[Plu]\nX=4\nY=4\nFontSize=8\n";
    auto section = [&ini](const std::string& name) {
        ini.append("[").append(name).append("]\n");
    };
    // One key line: number=page link,goods code,colour, (the caption left empty).
    auto key = [&ini](int n, const std::string& link, const std::string& code, const char* colour) {
        ini.append(std::to_string(n)).append("=").append(link).append(",").append(code).append(",");
        ini.append(colour).append(",\n");
    };
    section("$Top");
    int n = 0;
    for (int kind = 0; kind < 8; ++kind) key(++n, "", GoodsCode(kind, 0), "0");
    for (const char* group : groups) key(++n, Cp(group), "", "65535");
    for (int g = 0; g < kKinds / kKindsPerGroup; ++g) {
        section(Cp(groups[g]));
        for (int k = 0; k < kKindsPerGroup; ++k) key(k + 1, Cp(kinds[g * kKindsPerGroup + k].name), "", "8454143");
    }
    for (int kind = 0; kind < kKinds; ++kind) {
        section(Cp(kinds[kind].name));
        for (int m = 0; m < kMakers; ++m) key(m + 1, "", GoodsCode(kind, m), "0");
    }
    return ini;
}

// The station: fuels 95, 98 and DD; tank n holds fuel n; pumps 1 to 4 on
// controller channels 1 to 4, each with two nozzles; automats on channels 5
// and 6.
struct Fuel {
    const char* name;
    const char* code;
    double price;
    double stock;
};
const Fuel fuels[] = {{"95", "9501", 1.659, 12000}, {"98", "9801", 1.759, 8000}, {"DD", "9901", 1.599, 15000}};
const int pumpTanks[4][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 2}};
constexpr int kFuelGoodsType = 5;

void StationGoods(demo::TRows& goods) {
    int id = static_cast<int>(goods.size());
    for (const Fuel& f : fuels) {
        const std::string name = std::string("Degviela ") + f.name;
        goods.push_back({{"id", Variant(++id)},
                         {"code", Variant(std::string(f.code))},
                         {"name", Variant(name)},
                         {"check_name", Variant(name)},
                         {"price_buy", Variant(f.price * 0.8)},
                         {"price_sale", Variant(f.price)},
                         {"unit", Variant(0)},
                         {"tax", Variant(1)},
                         {"tax_pcnt", Variant(21.0)},
                         {"type", Variant(kFuelGoodsType)}});
    }
}

// The automats' card customer: card 3003 of the credit server's stand-in,
// PIN 1234 (its digest is what the tables keep).
void StationCustomer(std::map<std::string, demo::TRows>& tables) {
    tables["Subclients.dbf"] = {{{"Id", Variant(31)},
                                 {"Idclient", Variant(30)},
                                 {"Code", Variant("3003")},
                                 {"intcard", Variant("3003")},
                                 {"idcard", Variant(3003)},
                                 {"numbercard", Variant(3003)},
                                 {"Active", Variant(1)},
                                 {"Payments", Variant(16)},
                                 {"Limit_check", Variant(50.0)},
                                 {"Limit_day", Variant(100.0)},
                                 {"Limit_month", Variant(500.0)},
                                 {"Pincode", Variant("cRDtpNCeBiql5KOQsKVyrA0sAiA=")},
                                 {"Note", Variant("Automats")}}};
    tables["Customer.dbf"] = {{{"id", Variant("30")},
                               {"code", Variant("300")},
                               {"name", Variant("Auto Parks")},
                               {"addr", Variant("Ostas iela 1")},
                               {"reg_num", Variant("LV300")},
                               {"cred_active", Variant(1)},
                               {"credrest", Variant(200.0)},
                               {"dayturnover", Variant(2.0)},
                               {"monthturnover", Variant(10.0)}}};
}

void WriteAutomats(const std::string& data) {
    TZirAutomat table;
    const TTableLayout layout{"Automats.dbf", table.GetFieldDefs(), table.GetFieldDefCount()};
    demo::TRows rows;
    for (int n = 1; n <= 2; ++n)
        rows.push_back({{"Number", Variant(n)},
                        {"Name", Variant("Automats " + std::to_string(n))},
                        {"Active", Variant(1)},
                        {"Channel", Variant(4 + n)},
                        {"Spec", Variant(0x0F)},   // pumps 1 to 4
                        {"All", Variant(0)},
                        {"Check", Variant(1)},
                        {"Znum", Variant(1)}});
    demo::WriteTable(data, layout, rows);
}

// Calls the driver's fuel view; a refusal ends the set-up.
int SetUpDriver(const char* library, const char* folder) {
    setenv("TILLANT_FISCALDRV_DIR", folder, 1);
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    auto create = lib ? reinterpret_cast<FiscalCreateObjectFn>(dlsym(lib, "CreateObject")) : nullptr;
    TFiscalInterface* driver = create ? create() : nullptr;
    if (!driver || !driver->fuel) {
        std::fprintf(stderr, "no fuel view in %s\n", library);
        return 1;
    }
    TFuelFiscalInterface* v = driver->fuel;
    const TFuelFiscalInterfaceTable& op = *v->table;
    int failed = 0;
    auto check = [&failed](int32_t result, const char* what) {
        if (result != 0 && !failed) {
            std::fprintf(stderr, "%s: driver error %d\n", what, result);
            failed = 1;
        }
    };
    for (int i = 0; i < 3; ++i) {
        const Fuel& f = fuels[i];
        check(op.SetFuel(v, i, f.name, 1, 3, "L.", f.code), "SetFuel");
        check(op.SetFuelPrice(v, i, f.price), "SetFuelPrice");
        const std::string tank = std::string("Tanks ") + std::to_string(i + 1) + " " + f.name;
        check(op.SetTank(v, i, tank.c_str(), i, 500, 20000), "SetTank");
        check(op.ChangeTankQuantity(v, i, f.stock, nullptr), "ChangeTankQuantity");
    }
    for (int p = 0; p < 4; ++p) {
        const int32_t tanks[FISCALDRV_NOZZLES] = {pumpTanks[p][0], pumpTanks[p][1], -1, -1, -1, -1, -1, -1};
        check(op.SetPumpLimits(v, p, p + 1, 1, 200, 0, 2), "SetPumpLimits");
        check(op.SetPumpNozzles(v, p, 3, tanks), "SetPumpNozzles");
    }
    if (!failed) std::printf("3 fuels, 3 tanks, 4 pumps of 2 nozzles set up in the driver at %s\n", folder);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--station-driver") return SetUpDriver(argv[2], argv[3]);
    const bool station = argc == 4 && std::string(argv[3]) == "--station";
    if (argc != 3 && !station) {
        std::fprintf(stderr, "usage: %s <start folder> <rules.xml> [--station]\n"
                             "       %s --station-driver <libFiscalDrv.so> <driver folder>\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string data = folder + "/Data";
    mkdir(data.c_str(), 0755);
    // The journal and document folders the demo settings name: the program
    // writes into them but does not make them, as an installed desk has them.
    mkdir((folder + "/Journal").c_str(), 0755);
    mkdir((folder + "/Documents").c_str(), 0755);

    demo::TRows barcodes;
    demo::TRows goods = Goods(barcodes);
    if (station) StationGoods(goods);
    std::map<std::string, demo::TRows> tables = {
        {"Code.dbf", goods},
        {"Barcode.dbf", barcodes},
        {"Sman.dbf", {demo::Cashier("1", "", Cp("Anna Bērziņa"), ""),
                      demo::Cashier("2", "22", Cp("Jānis Kalniņš"), "vaditajs"),
                      demo::Cashier("9", "", Cp("Kartes kasiere"), "", "1234567890123456")}},
        {"Tax.dbf", {{{"id", Variant(1)}, {"percent", Variant(21.0)}, {"order", Variant(1)}},
                     {{"id", Variant(2)}, {"percent", Variant(12.0)}, {"order", Variant(2)}},
                     {{"id", Variant(3)}, {"percent", Variant(0.0)}, {"order", Variant(3)}}}},
        {"Depart.dbf", {{{"id", Variant(1)}, {"number", Variant("1")}, {"name", Variant(Cp("Pārtika"))},
                         {"self", Variant(1)}},
                        {{"id", Variant(2)}, {"number", Variant("2")}, {"name", Variant(Cp("Saimniecība"))},
                         {"self", Variant(0)}}}},
    };
    if (station) StationCustomer(tables);
    demo::WriteTables(data, tables);

    if (station) WriteAutomats(data);

    std::ofstream(folder + "/Plu.ini", std::ios::binary) << PluPages();

    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    std::stringstream xml;
    xml << in.rdbuf();
    const char* env = std::getenv("TILLANT_RULES_PASSPHRASE");
    const std::string passphrase = env && *env ? env : TILLANT_RULES_DEFAULT_PASSPHRASE;
    std::ofstream(folder + "/Rules.dat", std::ios::binary)
        << roleward::EncryptRules(passphrase, platform::Utf8ToCp1257(xml.str()));
    std::printf("%zu goods, 3 cashiers, 3 taxes%s written to %s; PLU pages in Plu.ini\n", goods.size(),
                station ? ", 2 automats" : "", data.c_str());
    return 0;
}
