/* The outside fiscal-printer driver: a library that exports CreateObject,
 * which hands out the driver object. The object's first member is its table
 * of operations; every operation takes the object first and answers a 32-bit
 * result (0 = done, any other value is the driver's error code, whose text
 * GetErrorText gives) unless its comment says otherwise.
 *
 * Records without pointers keep the driver's packed layouts byte for byte;
 * their doubles sit unaligned, so read and write them by value (never through
 * a pointer to the member). Records that carry pointers have a 64-bit layout
 * of their own here, with the fields in the driver's order.
 *
 * Texts are code page 1257, zero-terminated unless a field says otherwise.
 * Pointers handed to the driver stay valid for the duration of the call only. */
#ifndef TILLANT_FISCALDRV_H
#define TILLANT_FISCALDRV_H
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FISCALDRV_EXPORT __attribute__((visibility("default")))

/* The version GetVersion must report for the program to use the driver. */
#define FISCALDRV_VERSION 0x01000003

/* The result the driver gives when the printer is out of paper: the close
 * then leaves the cash drawer shut. */
#define FISCALDRV_PAPER_OUT 161

#pragma pack(push, 1)

/* A tax group (index = group number - 1). */
typedef struct FiscalTaxRecord {
    int32_t index;
    double rate; /* percent */
    double turnover;
    double tax;
} FiscalTaxRecord;

/* A currency (index = currency number - 1). Counters 1 to 3 (offsets 24, 32,
 * 40) must all be zero before the code or rate may change. */
typedef struct FiscalCurrencyRecord {
    int32_t index;
    char code[4]; /* zero-padded, no terminator when four characters */
    double rate;
    double counters[5];
} FiscalCurrencyRecord;

/* A card (non-cash) pay type (index = card pay number - 1). */
typedef struct FiscalCardPayRecord {
    int32_t index;
    char name[24]; /* zero-padded, no terminator when 24 characters */
    double turnover;
} FiscalCardPayRecord;

/* A department (index = department number - 1). */
typedef struct FiscalDepartmentRecord {
    int32_t index;
    char name[24]; /* as above */
    double turnover;
    double turnoverNoTax;
} FiscalDepartmentRecord;

/* One share of the receipt discount: the lines of one department and tax group. */
typedef struct FiscalDiscountGroup {
    int32_t department; /* index */
    int32_t tax;        /* index */
    double amount;
} FiscalDiscountGroup;

/* What was paid in one pay mode (the program's numbering: 0 cash, 1.. card
 * pay types, 20.. currencies). */
typedef struct FiscalPayItem {
    int32_t payMode;
    double sum;
} FiscalPayItem;

/* Filled by the driver on document calls; the program zero-fills it first. */
typedef struct FiscalReplyRecord {
    int32_t number;
    uint8_t numberValid;
    double time; /* days since 30.12.1899 */
    uint8_t timeValid;
} FiscalReplyRecord;

#pragma pack(pop)

/* Bits of FiscalItem.flags. */
#define FISCAL_ITEM_NEGATIVE 1 /* a return or reversing line */
#define FISCAL_ITEM_FUEL 2     /* bound to a pump filling */

/* One receipt line. */
typedef struct FiscalItem {
    int32_t flags;
    const char* name;
    double price;
    double quantity;       /* absolute value */
    double fuelSum;        /* fuel lines: quantity x price, negative with FISCAL_ITEM_NEGATIVE; else 0 */
    double discountRate;   /* the line discount's percent, or (fuel, discountPerUnit 1) money per unit */
    double discountAmount; /* negative with FISCAL_ITEM_NEGATIVE */
    int32_t unitDecimals;
    const char* unitName;
    int32_t department; /* index */
    int32_t tax;        /* index */
    int32_t pump;       /* fuel lines: index; else 0 */
    int32_t nozzle;     /* fuel lines: index; else 0 */
    int32_t discountPerUnit;
    uint8_t returnReceipt;
} FiscalItem;

/* The receipt's close. */
typedef struct FiscalCloseRecord {
    double discountRate; /* the receipt discount's percent */
    const FiscalDiscountGroup* groups; /* null when none */
    int32_t groupCount;
    const FiscalPayItem* pays; /* null when none */
    int32_t payCount;
} FiscalCloseRecord;

/* A list of lines to print, each with its print attribute. */
typedef struct FiscalTextLine {
    const char* text;
    int32_t attribute;
} FiscalTextLine;

typedef struct FiscalTextList {
    int32_t count;
    const FiscalTextLine* lines;
} FiscalTextList;

typedef struct TFiscalInterface TFiscalInterface;
typedef struct TFuelFiscalInterface TFuelFiscalInterface;

/* The table of operations, in the driver's index order. Slots 3, 5, 7, 8, 9,
 * 23, 32 and 40 are the driver's own and never called. */
typedef struct TFiscalInterfaceTable {
    int32_t (*GetVersion)(TFiscalInterface*, int32_t* version);                  /* 0 */
    int32_t (*Initialize)(TFiscalInterface*, const char* settingsFile);          /* 1 */
    int32_t (*SetDate)(TFiscalInterface*, double dateTime);                      /* 2 */
    void* reserved3;
    int32_t (*SetTime)(TFiscalInterface*, double dateTime);                      /* 4 */
    void* reserved5;
    int32_t (*SetHeaderLines)(TFiscalInterface*, const FiscalTextList* lines);   /* 6 */
    void* reserved7;
    void* reserved8;
    void* reserved9;
    int32_t (*SetTax)(TFiscalInterface*, FiscalTaxRecord*);                      /* 10 */
    int32_t (*GetTax)(TFiscalInterface*, FiscalTaxRecord*);                      /* 11 */
    int32_t (*SetCurrency)(TFiscalInterface*, FiscalCurrencyRecord*);            /* 12 */
    int32_t (*GetCurrency)(TFiscalInterface*, FiscalCurrencyRecord*);            /* 13 */
    int32_t (*SetCardPay)(TFiscalInterface*, FiscalCardPayRecord*);              /* 14 */
    int32_t (*GetCardPay)(TFiscalInterface*, FiscalCardPayRecord*);              /* 15 */
    int32_t (*SetDepartment)(TFiscalInterface*, FiscalDepartmentRecord*);        /* 16 */
    int32_t (*GetDepartment)(TFiscalInterface*, FiscalDepartmentRecord*);        /* 17 */
    int32_t (*GetCheckNumber)(TFiscalInterface*, int32_t* next);                 /* 18 */
    int32_t (*GetShiftNumber)(TFiscalInterface*, int32_t* lastClosed);           /* 19 */
    int32_t (*GetCardPayCount)(TFiscalInterface*);                               /* 20: the count */
    int32_t (*GetCurrencyCount)(TFiscalInterface*);                              /* 21: the count */
    int32_t (*OpenNonFiscal)(TFiscalInterface*);                                 /* 22 */
    void* reserved23;
    int32_t (*PrintNonFiscalLines)(TFiscalInterface*, const FiscalTextList*);    /* 24 */
    int32_t (*CloseNonFiscal)(TFiscalInterface*, FiscalReplyRecord*);            /* 25 */
    int32_t (*GetLineWidth)(TFiscalInterface*);                                  /* 26: characters */
    int32_t (*ShowOnDisplay)(TFiscalInterface*, const char* line1, const char* line2); /* 27 */
    int32_t (*OpenCheck)(TFiscalInterface*);                                     /* 28 */
    int32_t (*AddItem)(TFiscalInterface*, const FiscalItem*);                    /* 29 */
    int32_t (*PrintComment)(TFiscalInterface*, const FiscalTextList*);           /* 30 */
    int32_t (*CloseCheck)(TFiscalInterface*, const FiscalCloseRecord*, int32_t returnReceipt,
                          FiscalReplyRecord*);                                   /* 31 */
    void* reserved32;
    int32_t (*GetNameWidth)(TFiscalInterface*);                                  /* 33: characters */
    int32_t (*GetCommentWidth)(TFiscalInterface*);                               /* 34: characters */
    int32_t (*PrintCopy)(TFiscalInterface*);                                     /* 35 */
    int32_t (*CancelCheck)(TFiscalInterface*);                                   /* 36 */
    int32_t (*PrintHeader)(TFiscalInterface*);                                   /* 37 */
    int32_t (*MoneyIn)(TFiscalInterface*, int32_t code, int32_t flag, double amount, FiscalReplyRecord*);  /* 38 */
    int32_t (*MoneyOut)(TFiscalInterface*, int32_t code, int32_t flag, double amount, FiscalReplyRecord*); /* 39 */
    void* reserved40;
    int32_t (*ZReport)(TFiscalInterface*, FiscalReplyRecord*);                   /* 41 */
    int32_t (*XReport)(TFiscalInterface*, FiscalReplyRecord*);                   /* 42 */
    int32_t (*ShortReportByDates)(TFiscalInterface*, double from, double to, FiscalReplyRecord*);   /* 43 */
    int32_t (*ShortReportByNumbers)(TFiscalInterface*, int32_t from, int32_t to, FiscalReplyRecord*); /* 44 */
    int32_t (*FullReportByDates)(TFiscalInterface*, double from, double to, FiscalReplyRecord*);    /* 45 */
    int32_t (*FullReportByNumbers)(TFiscalInterface*, int32_t from, int32_t to, FiscalReplyRecord*);  /* 46 */
    int32_t (*GetTaxFlag)(TFiscalInterface*, uint8_t* flag);                     /* 47 */
    int32_t (*SetTaxFlag)(TFiscalInterface*, uint8_t flag);                      /* 48 */
    int32_t (*GetSerialNumber)(TFiscalInterface*, char buffer[64]);              /* 49 */
    int32_t (*GetChassisNumber)(TFiscalInterface*, char buffer[64]);             /* 50 */
    int32_t (*GetIdentityCode)(TFiscalInterface*, char buffer[64]);              /* 51 */
    int32_t (*GetGrandTotal)(TFiscalInterface*, double*);                        /* 52 */
    int32_t (*GetGrandTotalTax)(TFiscalInterface*, double*);                     /* 53 */
    int32_t (*GetTurnover)(TFiscalInterface*, double*);                          /* 54 */
    int32_t (*GetTurnoverTax)(TFiscalInterface*, double*);                       /* 55 */
    int32_t (*GetTurnoverNoTax)(TFiscalInterface*, double*);                     /* 56 */
    int32_t (*GetReturnTotal)(TFiscalInterface*, double*);                       /* 57 */
    int32_t (*GetCheckCount)(TFiscalInterface*, int32_t*);                       /* 58 */
    int32_t (*GetCancelCount)(TFiscalInterface*, int32_t*);                      /* 59 */
    int32_t (*GetCancelSumm)(TFiscalInterface*, double*);                        /* 60 */
    int32_t (*GetExchange)(TFiscalInterface*, double*);                          /* 61 */
    int32_t (*GetInkas1)(TFiscalInterface*, double*);                            /* 62 */
    int32_t (*GetInkas2)(TFiscalInterface*, double*);                            /* 63 */
    int32_t (*GetInkas3)(TFiscalInterface*, double*);                            /* 64 */
    int32_t (*GetCurrentCash)(TFiscalInterface*, double*);                       /* 65 */
    int32_t (*GetPayModeTurnover)(TFiscalInterface*, int32_t payMode, double*);  /* 66 */
    int32_t (*GetPayModeTurnoverInBase)(TFiscalInterface*, int32_t payMode, double*); /* 67 */
    int32_t (*PrintCashierChange)(TFiscalInterface*, const char* cashier);      /* 68 */
    int32_t (*PrintCashierLine)(TFiscalInterface*, const FiscalTextList*);       /* 69 */
    const char* (*GetErrorText)(TFiscalInterface*, int32_t code);                /* 70: owned by the driver, may be null */
    uint8_t (*GetPrinterState)(TFiscalInterface*, int32_t zero);                 /* 71: 0 = ready */
} TFiscalInterfaceTable;

/* The size of the buffers the fuel view fills with a text: 32 bytes, zero-
 * padded, no terminator when full. */
#define FISCALDRV_FUEL_TEXT 32
/* A pump's unpaid-filling record (places 0..3) or current order (place 4):
 * 21 bytes. The fuel settings block: 28 bytes. Both are the program's own
 * images, which the driver keeps and hands back byte for byte. */
#define FISCALDRV_RESUMED_RECORD 21
#define FISCALDRV_RESUMED_PLACES 5
#define FISCALDRV_SETTINGS_BLOCK 28
/* Nozzle positions of a pump; a position without a nozzle holds tank index -1. */
#define FISCALDRV_NOZZLES 8

/* The fuel-station view of a driver object: fuels with prices, tanks with
 * their stock, pumps with nozzles and limits, the unpaid fillings of every
 * pump, flag words, the settings block of the day and night regimes, tank
 * documents and reports, and sales made by the pump automats. Fuels, tanks,
 * pumps and nozzles are addressed by 0-based index. Money and litres are
 * doubles. Every operation answers a result as the driver's table does,
 * except the four counts, which answer the count itself.
 *
 * The driver's own order of operations puts the pump limits (6) before the
 * pump nozzles (7), where the program's interface lists the nozzles first. */
typedef struct TFuelFiscalInterfaceTable {
    int32_t (*GetFuel)(TFuelFiscalInterface*, int32_t fuel, char name[FISCALDRV_FUEL_TEXT], double* price,
                       int32_t* department, int32_t* decimals, char unit[FISCALDRV_FUEL_TEXT],
                       char code[FISCALDRV_FUEL_TEXT]);                                          /* 0 */
    int32_t (*SetFuel)(TFuelFiscalInterface*, int32_t fuel, const char* name, int32_t department, int32_t decimals,
                       const char* unit, const char* code);                                       /* 1 */
    int32_t (*SetFuelPrice)(TFuelFiscalInterface*, int32_t fuel, double price);                  /* 2 */
    int32_t (*GetTank)(TFuelFiscalInterface*, int32_t tank, char name[FISCALDRV_FUEL_TEXT], int32_t* fuel,
                       double* minimum, double* maximum, double* rest, double* refilled);         /* 3 */
    int32_t (*SetTank)(TFuelFiscalInterface*, int32_t tank, const char* name, int32_t fuel, double minimum,
                       double maximum);                                                          /* 4 */
    /* tanks: the tank index of nozzle positions 1..8. */
    int32_t (*GetPump)(TFuelFiscalInterface*, int32_t pump, int32_t* decimals, int32_t* channel, double* minimumOrder,
                       double* maximumOrder, uint8_t* type, uint8_t* selector,
                       int32_t tanks[FISCALDRV_NOZZLES]);                                        /* 5 */
    int32_t (*SetPumpLimits)(TFuelFiscalInterface*, int32_t pump, int32_t channel, double minimumOrder,
                             double maximumOrder, uint8_t type, uint8_t selector);               /* 6 */
    int32_t (*SetPumpNozzles)(TFuelFiscalInterface*, int32_t pump, int32_t decimals,
                              const int32_t tanks[FISCALDRV_NOZZLES]);                           /* 7 */
    int32_t (*SetResumedFilling)(TFuelFiscalInterface*, int32_t pump, int32_t place, const uint8_t* record,
                                 int32_t size);                                                  /* 8 */
    int32_t (*GetResumedFilling)(TFuelFiscalInterface*, int32_t pump, int32_t place, uint8_t* record,
                                 int32_t size);                                                  /* 9 */
    int32_t (*AddFuelItem)(TFuelFiscalInterface*, const FiscalItem*);                            /* 10 */
    int32_t (*SetPumpNozzle)(TFuelFiscalInterface*, int32_t pump, int32_t nozzle);               /* 11 */
    int32_t (*GetPumpNozzle)(TFuelFiscalInterface*, int32_t pump, int32_t* nozzle);              /* 12 */
    int32_t (*CloseFilling)(TFuelFiscalInterface*, int32_t pump);                                /* 13 */
    /* Adds (positive) or removes (negative) litres: a refill or a write-off. */
    int32_t (*ChangeTankQuantity)(TFuelFiscalInterface*, int32_t tank, double litres, FiscalReplyRecord*); /* 14 */
    /* Adds the signed litres to what the device accounts as given out by the nozzle. */
    int32_t (*AdjustNozzleVolume)(TFuelFiscalInterface*, int32_t pump, int32_t nozzle, double litres); /* 15 */
    /* Named from the driver's side: GetSettingsBlock takes the caller's block
     * and keeps it; SetSettingsBlock fills the caller's buffer with it. */
    int32_t (*GetSettingsBlock)(TFuelFiscalInterface*, const uint8_t* block, int32_t size);     /* 16 */
    int32_t (*SetSettingsBlock)(TFuelFiscalInterface*, uint8_t* block, int32_t size);           /* 17 */
    int32_t (*PrintTanks)(TFuelFiscalInterface*, FiscalReplyRecord*);                            /* 18 */
    /* The low 16 bits of value are the flag word. */
    int32_t (*SetPumpFlags)(TFuelFiscalInterface*, int32_t pump, int32_t value);                 /* 19 */
    int32_t (*GetPumpFlags)(TFuelFiscalInterface*, int32_t pump, uint16_t* flags);               /* 20 */
    int32_t (*SetTankFlags)(TFuelFiscalInterface*, int32_t tank, int32_t value);                 /* 21 */
    int32_t (*GetTankFlags)(TFuelFiscalInterface*, int32_t tank, uint16_t* flags);               /* 22 */
    int32_t (*SetFuelFlags)(TFuelFiscalInterface*, int32_t fuel, int32_t value);                 /* 23 */
    int32_t (*GetFuelFlags)(TFuelFiscalInterface*, int32_t fuel, uint16_t* flags);               /* 24 */
    int32_t (*FullTankReportByNumbers)(TFuelFiscalInterface*, int32_t from, int32_t to);         /* 25 */
    int32_t (*FullTankReportByDates)(TFuelFiscalInterface*, double from, double to);             /* 26 */
    int32_t (*ShortTankReportByNumbers)(TFuelFiscalInterface*, int32_t from, int32_t to);        /* 27 */
    int32_t (*ShortTankReportByDates)(TFuelFiscalInterface*, double from, double to);            /* 28 */
    /* A sale made at a pump automat: pump and nozzle indexes, litres, the
     * line sum, the kind (2), the discount as a negative amount, the pay kind
     * (10 paid by card, 13 by account). */
    int32_t (*AutomatSale)(TFuelFiscalInterface*, int32_t pump, int32_t nozzle, double quantity, double sum,
                           int32_t kind, double discount, int32_t payKind);                      /* 29 */
    int32_t (*GetFuelCount)(TFuelFiscalInterface*);                                              /* 30: the count */
    int32_t (*GetTankCount)(TFuelFiscalInterface*);                                              /* 31: the count */
    int32_t (*GetPumpCount)(TFuelFiscalInterface*);                                              /* 32: the count */
    int32_t (*GetCount)(TFuelFiscalInterface*);                                                  /* 33: the count */
} TFuelFiscalInterfaceTable;

struct TFuelFiscalInterface {
    const TFuelFiscalInterfaceTable* table;
};

/* The driver object. `fuel` is its fuel view, null for a driver without one. */
struct TFiscalInterface {
    const TFiscalInterfaceTable* table;
    TFuelFiscalInterface* fuel;
};

/* The export. Null when the driver cannot make its object. */
typedef TFiscalInterface* (*FiscalCreateObjectFn)(void);

#ifndef __cplusplus
#define FISCALDRV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#define FISCALDRV_STATIC_ASSERT(c, m) static_assert(c, m)
#endif

FISCALDRV_STATIC_ASSERT(sizeof(FiscalTaxRecord) == 28, "tax record");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalTaxRecord, rate) == 4, "tax rate");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalTaxRecord, turnover) == 12, "tax turnover");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalTaxRecord, tax) == 20, "tax amount");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalCurrencyRecord) == 56, "currency record");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalCurrencyRecord, code) == 4, "currency code");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalCurrencyRecord, rate) == 8, "currency rate");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalCurrencyRecord, counters) == 16, "currency counters");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalCardPayRecord) == 36, "card pay record");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalCardPayRecord, turnover) == 28, "card pay turnover");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalDepartmentRecord) == 44, "department record");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalDepartmentRecord, turnover) == 28, "department turnover");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalDepartmentRecord, turnoverNoTax) == 36, "department turnover without tax");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalDiscountGroup) == 16, "discount group");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalDiscountGroup, amount) == 8, "discount group amount");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalPayItem) == 12, "pay item");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalPayItem, sum) == 4, "pay item sum");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalReplyRecord) == 14, "reply record");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalReplyRecord, time) == 5, "reply time");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalReplyRecord, timeValid) == 13, "reply time valid");

FISCALDRV_STATIC_ASSERT(sizeof(void*) == 8, "the driver boundary is laid out for 64-bit Linux");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, name) == 8, "item name");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, price) == 16, "item price");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, quantity) == 24, "item quantity");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, fuelSum) == 32, "item fuel sum");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, discountRate) == 40, "item discount rate");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, discountAmount) == 48, "item discount amount");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, unitDecimals) == 56, "item unit decimals");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, unitName) == 64, "item unit name");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, department) == 72, "item department");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, tax) == 76, "item tax");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, pump) == 80, "item pump");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, nozzle) == 84, "item nozzle");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, discountPerUnit) == 88, "item discount per unit");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalItem, returnReceipt) == 92, "item return receipt");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalItem) == 96, "item");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalCloseRecord, groups) == 8, "close groups");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalCloseRecord, groupCount) == 16, "close group count");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalCloseRecord, pays) == 24, "close pays");
FISCALDRV_STATIC_ASSERT(offsetof(FiscalCloseRecord, payCount) == 32, "close pay count");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalCloseRecord) == 40, "close record");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalTextLine) == 16, "text line");
FISCALDRV_STATIC_ASSERT(sizeof(FiscalTextList) == 16, "text list");
FISCALDRV_STATIC_ASSERT(offsetof(TFiscalInterfaceTable, GetErrorText) == 70 * sizeof(void*), "table order");
FISCALDRV_STATIC_ASSERT(sizeof(TFiscalInterfaceTable) == 72 * sizeof(void*), "table size");
FISCALDRV_STATIC_ASSERT(offsetof(TFuelFiscalInterfaceTable, SetPumpLimits) == 6 * sizeof(void*), "fuel table order");
FISCALDRV_STATIC_ASSERT(offsetof(TFuelFiscalInterfaceTable, SetPumpNozzles) == 7 * sizeof(void*), "fuel table order");
FISCALDRV_STATIC_ASSERT(offsetof(TFuelFiscalInterfaceTable, AddFuelItem) == 10 * sizeof(void*), "fuel table order");
FISCALDRV_STATIC_ASSERT(offsetof(TFuelFiscalInterfaceTable, ChangeTankQuantity) == 14 * sizeof(void*),
                        "fuel table order");
FISCALDRV_STATIC_ASSERT(offsetof(TFuelFiscalInterfaceTable, PrintTanks) == 18 * sizeof(void*), "fuel table order");
FISCALDRV_STATIC_ASSERT(offsetof(TFuelFiscalInterfaceTable, FullTankReportByNumbers) == 25 * sizeof(void*),
                        "fuel table order");
FISCALDRV_STATIC_ASSERT(offsetof(TFuelFiscalInterfaceTable, AutomatSale) == 29 * sizeof(void*), "fuel table order");
FISCALDRV_STATIC_ASSERT(offsetof(TFuelFiscalInterfaceTable, GetCount) == 33 * sizeof(void*), "fuel table order");
FISCALDRV_STATIC_ASSERT(sizeof(TFuelFiscalInterfaceTable) == 34 * sizeof(void*), "fuel table size");

#ifdef __cplusplus
}
#endif

#endif
