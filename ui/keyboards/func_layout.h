#pragma once
// A function-key layout: a named grid and its key records in the order the
// keys are placed, and the names of the layouts built into the program.
#include <memory>
#include <string>
#include <vector>

#include "ui/widgets/keybuttons.h"

struct TFuncLayout {
    std::string name;
    int columns = 18;
    int rows = 20;
    int fontSize = 16;   // for text keys whose own size is 0
    std::vector<tagFuncButtonData> keys;
};

// Every built-in layout, the shop-type variants of a regim each under its own name.
enum class TBuiltInLayout {
    Exchange, Start, SmanPassword,
    StartCheck, StartCheckFuel, StartCheckTavrin, StartCheckOskel,
    Step, StepFuel, StepOskel,
    PayInfo, PayInfo8, PayInfoFuel, PayInfoTavrin,
    Pay, PayFuel, PayOskel,
    Reports, ReportsFuel,
    Documents, Document, DocumentReadOnly, FiscalReports,
    SpecReports, SpecReportsFuel,
    LinkedGoods, LinkedGoodsReject, LinkedGoodsQuantity,
    SelectCode, SelectCodeFuel,
    Exit, KeyboardLock, AskSman,
    SelectCustomer, SelectCustomerOskel,
    PointTicket, SelectCustomerInCard,
    Regim35, FuelPay, FuelPayStep, FuelPayOrder, FuelConfigFuelFrame,
    Customer, CustomerPayInfo, Regim44,
    Korekcija2, Korekcija, FormTank, FuelRegim, CustomerUpdate, KorekcijaCustomer, regException, Korekcija3,
    FuelPrice, DayNight, RegimSplit, CurrRegim1, CurrRegim2, CurrRegim3, FormPumpUtils, SelectCodeMore,
    FiscalReportFull, FiscalReportShort, CurrRate, ReturnByNumber, CorectionReturnApply,
    BarcodeAdd, DocumentMore, KalvenWeight, Tools,
    Digit, DigitSmall,
    CharKeys, CharKeysSmall, CharKeysLatvian, CharKeysLatvianSmall,
};

// Where a function keyboard gets the layout of a regim.
class TRegimLayoutSource {
public:
    virtual ~TRegimLayoutSource() = default;
    // "" when the regim has no name.
    virtual std::string RegimLayoutName(int regim) const = 0;
    // A newly built layout, or none for a regim without one.
    virtual std::unique_ptr<TFuncLayout> CreateRegimLayout(int regim) = 0;
};
