/*
 * Static tables describe the on-screen keyboards, and the functions below turn one of them into a
 * TFuncLayout for the current state of the program. CreateRegimLayout maps a regim number to a
 * layout id with the help of the profile, and BuildLayout finds the table of that id. FillLayout
 * then turns the table's descriptors into keys: captions come from the state source or from a
 * character set, and pictures from files under the start folder. KeyStateUpdate handles a key
 * last, once its code and default flags are set. Picture lookups go through a cache that lives as
 * long as the program, so rebuilding a layout avoids repeated folder searches.
 */
#include "ui/keyboards/builtin_layouts.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/keyboards/regim_table.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace {

// Key descriptors, one table per layout, in the order the keys are placed:
// command, x, y, w, h, caption key, colour, picture, font size.
const TKeyDescriptor kExchange[] = {
    {1, 0, 0, 18, 8, "KeyExit", clRed, "exit", 0},
    {79, 0, 8, 18, 12, "KeyExchange", 0, "dataexchange", 0},
};
// Two full-width keys fill the whole 18 by 20 grid: rows 0 to 7 leave, rows 8 to 19 go on to the
// cashier. kExchange has the same shape.
const TKeyDescriptor kStart[] = {
    {1, 0, 0, 18, 8, "KeyExit", clRed, "exit", 0},
    {3, 0, 8, 18, 12, "KeyCashier", 0, "cashier", 0},
};
// Rows 0 to 7 stay without a key. The same single key, command 62 in rows 8 to 19, also makes up
// kExit and kKeyboardLock.
const TKeyDescriptor kSmanPassword[] = {
    {62, 0, 8, 18, 12, "KeyEnter", 0, "enter", 0},
};
// The base form of the regim 4 keyboard, whose variants follow; the profile picks one in
// LayoutOfRegim. The grid is used as three columns of width 6 and rows of height 4, and the point
// ticket key takes two columns and two rows.
const TKeyDescriptor kStartCheck[] = {
    {1, 0, 0, 6, 4, "KeyExit", clRed, "exit", 0},
    {10, 0, 4, 6, 4, "KeyReports", clLime, "reports", 0},
    {12, 6, 4, 6, 4, "KeyDocuments", clLime, "docs", 0},
    {146, 12, 4, 6, 4, "KeyCashier", clYellow, "cashier", 0},
    {2, 12, 8, 6, 4, "KeyHeader", clYellow, "checkhead", 0},
    {9, 12, 12, 6, 4, "KeyReturn", clAqua, "moneyback", 0},
    {122, 0, 8, 12, 8, "KeyPointTicket", clYellow, "pointticket", 0},
    {5, 12, 16, 6, 4, "KeyCode", 0, "code", 0},
    {7, 6, 16, 6, 4, "KeyBarcode", 0, "barcode", 0},
    {39, 0, 16, 6, 4, "KeyCopy", 0, "copy", 0},
};
// Differs from kStartCheck in its commands, not just in its looks: returns go through 141 instead
// of 9, and 139 and 132 are added. Command 1 (exit) is absent here and sits in kReportsFuel
// instead.
const TKeyDescriptor kStartCheckFuel[] = {
    {139, 6, 0, 6, 4, "PLU", clYellow, "exit", 0},
    {132, 6, 8, 6, 4, "KeyCustomer", clYellow, "exit", 0},
    {10, 0, 4, 6, 4, "KeyReports", clLime, "reports", 0},
    {12, 6, 4, 6, 4, "KeyDocuments", clLime, "docs", 0},
    {146, 12, 4, 6, 4, "KeyCashier", clYellow, "cashier", 0},
    {2, 12, 8, 6, 4, "KeyHeader", clYellow, "checkhead", 0},
    {141, 12, 12, 6, 4, "KeyReturnCorection", clAqua, "moneyback", 0},
    {122, 0, 8, 12, 8, "KeyPointTicket", clYellow, "pointticket", 0},
    {5, 0, 16, 6, 4, "KeyCode", 0, "code", 0},
    {7, 6, 16, 6, 4, "KeyBarcode", 0, "barcode", 0},
    {39, 12, 16, 6, 4, "KeyCopy", 0, "copy", 0},
};
// kStartCheck with command 147 added and the code and copy keys swapped between the bottom
// corners.
const TKeyDescriptor kStartCheckTavrin[] = {
    {1, 0, 0, 6, 4, "KeyExit", clRed, "exit", 0},
    {10, 0, 4, 6, 4, "KeyReports", clLime, "reports", 0},
    {12, 6, 4, 6, 4, "KeyDocuments", clLime, "docs", 0},
    {146, 12, 4, 6, 4, "KeyCashier", clYellow, "cashier", 0},
    {2, 12, 8, 6, 4, "KeyHeader", clYellow, "checkhead", 0},
    {9, 12, 12, 6, 4, "KeyReturn", clAqua, "moneyback", 0},
    {147, 6, 12, 6, 4, "Atgr.rem.", clAqua, "moneyback", 0},
    {122, 0, 8, 12, 8, "KeyPointTicket", clYellow, "pointticket", 0},
    {5, 0, 16, 6, 4, "KeyCode", 0, "code", 0},
    {7, 6, 16, 6, 4, "KeyBarcode", 0, "barcode", 0},
    {39, 12, 16, 6, 4, "KeyCopy", 0, "copy", 0},
};
// kStartCheck with command 219 added in the top right corner; the other keys match in command and
// place, so a change to one table usually belongs in both.
const TKeyDescriptor kStartCheckOskel[] = {
    {1, 0, 0, 6, 4, "KeyExit", clRed, "exit", 0},
    {219, 12, 0, 6, 4, "KeyCustomer", clYellow, "exit", 0},
    {10, 0, 4, 6, 4, "KeyReports", clLime, "reports", 0},
    {12, 6, 4, 6, 4, "KeyDocuments", clLime, "docs", 0},
    {146, 12, 4, 6, 4, "KeyCashier", clYellow, "cashier", 0},
    {2, 12, 8, 6, 4, "KeyHeader", clYellow, "checkhead", 0},
    {9, 12, 12, 6, 4, "KeyReturn", clAqua, "moneyback", 0},
    {122, 0, 8, 12, 8, "KeyPointTicket", clYellow, "pointticket", 0},
    {5, 12, 16, 6, 4, "KeyCode", 0, "code", 0},
    {7, 6, 16, 6, 4, "KeyBarcode", 0, "barcode", 0},
    {39, 0, 16, 6, 4, "KeyCopy", 0, "copy", 0},
};
// The base form of the regim 5 keyboard. The pay key is twice as high as the others and fills the
// lower left corner, rows 12 to 19.
const TKeyDescriptor kStep[] = {
    {16, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
    {17, 12, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {21, 12, 12, 6, 4, "KeyQuantity", 0, "quantity", 0},
    {22, 12, 8, 6, 4, "KeyScales", 0, "scales", 0},
    {19, 6, 8, 6, 4, "KeyDiscount", 0, "discount", 0},
    {20, 6, 12, 6, 4, "KeyPrice", 0, "price", 0},
    {5, 12, 16, 6, 4, "KeyCode", 0, "code", 0},
    {7, 6, 16, 6, 4, "KeyBarcode", 0, "barcode", 0},
    {23, 0, 12, 6, 8, "KeyPay", clLime, "pay", 0},
};
// kStep plus command 139 in the free place between the two red keys of the top row.
const TKeyDescriptor kStepFuel[] = {
    {16, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
    {17, 12, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {139, 6, 0, 6, 4, "PLU", clYellow, "anulateitem", 0},
    {21, 12, 12, 6, 4, "KeyQuantity", 0, "quantity", 0},
    {22, 12, 8, 6, 4, "KeyScales", 0, "scales", 0},
    {19, 6, 8, 6, 4, "KeyDiscount", 0, "discount", 0},
    {20, 6, 12, 6, 4, "KeyPrice", 0, "price", 0},
    {5, 12, 16, 6, 4, "KeyCode", 0, "code", 0},
    {7, 6, 16, 6, 4, "KeyBarcode", 0, "barcode", 0},
    {23, 0, 12, 6, 8, "KeyPay", clLime, "pay", 0},
};
// kStep plus command 208 at column 12, row 4, directly below the key that deletes a position.
const TKeyDescriptor kStepOskel[] = {
    {16, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
    {17, 12, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {208, 12, 4, 6, 4, "+/-", clRed, "invertitem", 0},
    {21, 12, 12, 6, 4, "KeyQuantity", 0, "quantity", 0},
    {22, 12, 8, 6, 4, "KeyScales", 0, "scales", 0},
    {19, 6, 8, 6, 4, "KeyDiscount", 0, "discount", 0},
    {20, 6, 12, 6, 4, "KeyPrice", 0, "price", 0},
    {5, 12, 16, 6, 4, "KeyCode", 0, "code", 0},
    {7, 6, 16, 6, 4, "KeyBarcode", 0, "barcode", 0},
    {23, 0, 12, 6, 8, "KeyPay", clLime, "pay", 0},
};
// The base form of the regim 6 keyboard. Commands 26 to 28 are the currency keys and 30 to 35 the
// card keys; the variants below keep these numbers and only move or drop keys, so the command
// handling does not depend on the variant.
const TKeyDescriptor kPayInfo[] = {
    {38, 0, 0, 6, 4, "KeyToGoods", clAqua, "tocheck", 0},
    {24, 6, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {8, 12, 0, 6, 4, "KeyCustomer", clYellow, "customer", 0},
    {26, 0, 4, 6, 4, "KeyCur1", 0, "cur1", 0},
    {27, 6, 4, 6, 4, "KeyCur1", 0, "cur2", 0},
    {28, 12, 4, 6, 4, "KeyCur1", 0, "cur3", 0},
    {30, 6, 8, 6, 4, "KeyCardPay1", 0, "bank1", 0},
    {31, 12, 8, 6, 4, "KeyCardPay2", 0, "bank2", 0},
    {32, 6, 12, 6, 4, "KeyCardPay3", 0, "bank3", 0},
    {33, 12, 12, 6, 4, "KeyCardPay4", 0, "bank4", 0},
    {34, 6, 16, 6, 4, "KeyCardPay5", 0, "bank5", 0},
    {35, 12, 16, 6, 4, "KeyCardPay6", 0, "bank6", 0},
    {18, 0, 8, 6, 4, "KeyDiscount", 0, "discount", 0},
    {25, 0, 12, 6, 8, "KeyPayCash", clLime, "cash", 0},
};
// Makes room for eight cards by dropping the currency keys: the card block starts one row higher,
// at row 4 instead of 8, and commands 36 and 37 take the bottom row.
const TKeyDescriptor kPayInfo8[] = {
    {38, 0, 0, 6, 4, "KeyToGoods", clAqua, "tocheck", 0},
    {24, 6, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {8, 12, 0, 6, 4, "KeyCustomer", clYellow, "customer", 0},
    {30, 6, 4, 6, 4, "KeyCardPay1", 0, "bank1", 0},
    {31, 12, 4, 6, 4, "KeyCardPay2", 0, "bank2", 0},
    {32, 6, 8, 6, 4, "KeyCardPay3", 0, "bank3", 0},
    {33, 12, 8, 6, 4, "KeyCardPay4", 0, "bank4", 0},
    {34, 6, 12, 6, 4, "KeyCardPay5", 0, "bank5", 0},
    {35, 12, 12, 6, 4, "KeyCardPay6", 0, "bank6", 0},
    {36, 6, 16, 6, 4, "KeyCardPay7", 0, "bank7", 0},
    {37, 12, 16, 6, 4, "KeyCardPay8", 0, "bank8", 0},
    {18, 0, 8, 6, 4, "KeyDiscount", 0, "discount", 0},
    {25, 0, 12, 6, 8, "KeyPayCash", clLime, "cash", 0},
};
// kPayInfo without the key that deletes a position (24), and with 137 instead of 8 as the customer
// command.
const TKeyDescriptor kPayInfoFuel[] = {
    {38, 0, 0, 6, 4, "KeyToGoods", clAqua, "tocheck", 0},
    {137, 12, 0, 6, 4, "KeyCustomer", clYellow, "customer", 0},
    {26, 0, 4, 6, 4, "KeyCur1", 0, "cur1", 0},
    {27, 6, 4, 6, 4, "KeyCur1", 0, "cur2", 0},
    {28, 12, 4, 6, 4, "KeyCur1", 0, "cur3", 0},
    {30, 6, 8, 6, 4, "KeyCardPay1", 0, "bank1", 0},
    {31, 12, 8, 6, 4, "KeyCardPay2", 0, "bank2", 0},
    {32, 6, 12, 6, 4, "KeyCardPay3", 0, "bank3", 0},
    {33, 12, 12, 6, 4, "KeyCardPay4", 0, "bank4", 0},
    {34, 6, 16, 6, 4, "KeyCardPay5", 0, "bank5", 0},
    {35, 12, 16, 6, 4, "KeyCardPay6", 0, "bank6", 0},
    {18, 0, 8, 6, 4, "KeyDiscount", 0, "discount", 0},
    {25, 0, 12, 6, 8, "KeyPayCash", clLime, "cash", 0},
};
// kPayInfo without the discount key (18); its place at column 0, row 8 stays empty.
const TKeyDescriptor kPayInfoTavrin[] = {
    {38, 0, 0, 6, 4, "KeyToGoods", clAqua, "tocheck", 0},
    {24, 6, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {8, 12, 0, 6, 4, "KeyCustomer", clYellow, "customer", 0},
    {26, 0, 4, 6, 4, "KeyCur1", 0, "cur1", 0},
    {27, 6, 4, 6, 4, "KeyCur1", 0, "cur2", 0},
    {28, 12, 4, 6, 4, "KeyCur1", 0, "cur3", 0},
    {30, 6, 8, 6, 4, "KeyCardPay1", 0, "bank1", 0},
    {31, 12, 8, 6, 4, "KeyCardPay2", 0, "bank2", 0},
    {32, 6, 12, 6, 4, "KeyCardPay3", 0, "bank3", 0},
    {33, 12, 12, 6, 4, "KeyCardPay4", 0, "bank4", 0},
    {34, 6, 16, 6, 4, "KeyCardPay5", 0, "bank5", 0},
    {35, 12, 16, 6, 4, "KeyCardPay6", 0, "bank6", 0},
    {25, 0, 12, 6, 8, "KeyPayCash", clLime, "cash", 0},
};
// The base form of the regim 7 keyboard. It resembles kPayInfo, but the same captions stand for
// other commands: the customer key is 129 here and 8 there, deleting a position is 17 here and 24
// there. The command identifies a key, the caption does not. With no discount key in the way, the
// cash key is 12 rows high instead of 8.
const TKeyDescriptor kPay[] = {
    {16, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
    {129, 12, 0, 6, 4, "KeyCustomer", clYellow, "customer", 0},
    {17, 6, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {26, 0, 4, 6, 4, "KeyCur1", 0, "cur1", 0},
    {27, 6, 4, 6, 4, "KeyCur2", 0, "cur2", 0},
    {28, 12, 4, 6, 4, "KeyCur3", 0, "cur3", 0},
    {30, 6, 8, 6, 4, "KeyCardPay1", 0, "bank1", 0},
    {31, 12, 8, 6, 4, "KeyCardPay2", 0, "bank2", 0},
    {32, 6, 12, 6, 4, "KeyCardPay3", 0, "bank3", 0},
    {33, 12, 12, 6, 4, "KeyCardPay4", 0, "bank4", 0},
    {34, 6, 16, 6, 4, "KeyCardPay5", 0, "bank5", 0},
    {35, 12, 16, 6, 4, "KeyCardPay6", 0, "bank6", 0},
    {25, 0, 8, 6, 12, "KeyPayCash", clLime, "cash", 0},
};
// kPay without the key that deletes a position, and with 132 as the customer command, the one
// kStartCheckFuel uses too.
const TKeyDescriptor kPayFuel[] = {
    {16, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
    {132, 12, 0, 6, 4, "KeyCustomer", clYellow, "customer", 0},
    {26, 0, 4, 6, 4, "KeyCur1", 0, "cur1", 0},
    {27, 6, 4, 6, 4, "KeyCur2", 0, "cur2", 0},
    {28, 12, 4, 6, 4, "KeyCur3", 0, "cur3", 0},
    {30, 6, 8, 6, 4, "KeyCardPay1", 0, "bank1", 0},
    {31, 12, 8, 6, 4, "KeyCardPay2", 0, "bank2", 0},
    {32, 6, 12, 6, 4, "KeyCardPay3", 0, "bank3", 0},
    {33, 12, 12, 6, 4, "KeyCardPay4", 0, "bank4", 0},
    {34, 6, 16, 6, 4, "KeyCardPay5", 0, "bank5", 0},
    {35, 12, 16, 6, 4, "KeyCardPay6", 0, "bank6", 0},
    {25, 0, 8, 6, 12, "KeyPayCash", clLime, "cash", 0},
};
// kPay with the currency keys replaced by a card block of eight, placed as in kPayInfo8.
const TKeyDescriptor kPayOskel[] = {
    {16, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
    {129, 12, 0, 6, 4, "KeyCustomer", clYellow, "customer", 0},
    {17, 6, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {30, 6, 4, 6, 4, "KeyCardPay1", 0, "bank1", 0},
    {31, 12, 4, 6, 4, "KeyCardPay2", 0, "bank2", 0},
    {32, 6, 8, 6, 4, "KeyCardPay3", 0, "bank3", 0},
    {33, 12, 8, 6, 4, "KeyCardPay4", 0, "bank4", 0},
    {34, 6, 12, 6, 4, "KeyCardPay5", 0, "bank5", 0},
    {35, 12, 12, 6, 4, "KeyCardPay6", 0, "bank6", 0},
    {36, 6, 16, 6, 4, "KeyCardPay6", 0, "bank7", 0},
    {37, 12, 16, 6, 4, "KeyCardPay6", 0, "bank8", 0},
    {25, 0, 8, 6, 12, "KeyPayCash", clLime, "cash", 0},
};
// The base form of the regim 11 keyboard: cash movements stand in the left column, the Z and X
// reports at the top and bottom of the right one.
const TKeyDescriptor kReports[] = {
    {42, 0, 0, 6, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {46, 0, 4, 6, 4, "KeyInkas1", 0, "inkas1", 0},
    {47, 0, 8, 6, 4, "KeyInkas2", 0, "inkas2", 0},
    {48, 0, 12, 6, 4, "KeyInkas3", 0, "payouts", 0},
    {45, 0, 16, 6, 4, "KeyMoney", clYellow, "exchange", 0},
    {71, 6, 0, 6, 4, "KeyExchange", clLime, "dataexchange", 0},
    {199, 6, 4, 6, 4, "CurrInkasRegim", 0, "dataexchange", 0},
    {41, 12, 0, 6, 4, "KeyReportZ", clRed, "reportz", 0},
    {224, 12, 8, 6, 4, "KeyTools", 0, "specreports", 0},
    {83, 12, 12, 6, 4, "KeySpecialReports", 0, "specreports", 0},
    {40, 12, 16, 6, 4, "KeyReportX", 0, "reportx", 0},
};
// kReports with the exit key that kStartCheckFuel lacks. Exit takes column 6, row 4, which moves
// command 199 down to row 8, and 184 stands where kReports has 224.
const TKeyDescriptor kReportsFuel[] = {
    {42, 0, 0, 6, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {46, 0, 4, 6, 4, "KeyInkas1", 0, "inkas1", 0},
    {1, 6, 4, 6, 4, "KeyExit", clRed, "exit", 0},
    {199, 6, 8, 6, 4, "CurrInkasRegim", 0, "dataexchange", 0},
    {184, 12, 8, 6, 4, "KeyGetPlu", clAqua, "exit", 0},
    {47, 0, 8, 6, 4, "KeyInkas2", 0, "inkas2", 0},
    {48, 0, 12, 6, 4, "KeyInkas3", 0, "payouts", 0},
    {45, 0, 16, 6, 4, "KeyMoney", clYellow, "exchange", 0},
    {71, 6, 0, 6, 4, "KeyExchange", clLime, "dataexchange", 0},
    {41, 12, 0, 6, 4, "KeyReportZ", clRed, "reportz", 0},
    {83, 12, 12, 6, 4, "KeySpecialReports", 0, "specreports", 0},
    {40, 12, 16, 6, 4, "KeyReportX", 0, "reportx", 0},
};
// Below the top key, each of the next three rows pairs a document kind on the left with its list
// on the right: 49 with 53, 50 with 54, 51 with 56. The fourth pair, 52 with 55, is in
// kDocumentMore.
const TKeyDescriptor kDocuments[] = {
    {13, 0, 0, 18, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {49, 0, 4, 9, 4, "KeyInvoice", clWindow, "docincome", 0},
    {53, 9, 4, 9, 4, "KeyDocumentsShow", 0, "docshow", 0},
    {50, 0, 8, 9, 4, "KeyDocumentReturn", clBlue, "docreturn", 0},
    {54, 9, 8, 9, 4, "KeyDocumentsShow", 0, "docshow", 0},
    {51, 0, 12, 9, 4, "KeyInvent", clRed, "docinvent", 0},
    {56, 9, 12, 9, 4, "KeyDocumentsShow", 0, "docshow", 0},
    {213, 0, 16, 18, 4, "DocumentMore", clWindow, "docpass", 0},
};
// Used for regim 13. Commands 57 and 68 are shared with kDocumentReadOnly, so a change in their
// handling touches both keyboards.
const TKeyDescriptor kDocument[] = {
    {68, 0, 0, 9, 4, "KeyCancelDocument", clRed, "anulate", 0},
    {66, 9, 0, 9, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {57, 0, 4, 18, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {67, 0, 8, 18, 4, "KeySave", clLime, "docsave", 0},
    {64, 0, 12, 9, 4, "KeyBarcode", clAqua, "barcode", 0},
    {63, 9, 12, 9, 4, "KeyCode", clAqua, "code", 0},
    {65, 0, 16, 18, 4, "KeyQuantity", clAqua, "quantity", 0},
};
// Offers no key that edits. Command 68, which kDocument labels as cancelling the document, carries
// the caption for completing it here.
const TKeyDescriptor kDocumentReadOnly[] = {
    {57, 0, 0, 18, 8, "KeyToReceipt", clAqua, "tocheck", 0},
    {68, 0, 12, 18, 8, "KeyComplete", clYellow, "opfinish", 0},
};
// One keyboard for four regims: 16, 17, 65 and 66 all map to it in LayoutOfRegim. The four range
// keys set the bounds by number or by date, and the tall key on the right starts the report.
const TKeyDescriptor kFiscalReports[] = {
    {72, 6, 0, 6, 4, "KeyExit", clWhite, "toreports", 0},
    {173, 0, 0, 6, 4, "KeyToReceipt", clAqua, "toreports", 0},
    {78, 12, 0, 6, 4, "KeyClearRange", clYellow, "reportsclear", 0},
    {73, 0, 4, 6, 8, "KeyNumberFrom", 0, "fromnumber", 0},
    {74, 6, 4, 6, 8, "KeyNumberTo", 0, "tonumber", 0},
    {75, 0, 12, 6, 8, "KeyDateFrom", 0, "fromdate", 0},
    {76, 6, 12, 6, 8, "KeyDateTo", 0, "todate", 0},
    {77, 12, 4, 6, 16, "KeyStartReport", clLime, "goreport", 0},
};
// The base form of the regim 19 keyboard. Its bottom row uses commands 43 and 44, which also
// appear in kFiscalReportFull and kFiscalReportShort.
const TKeyDescriptor kSpecReports[] = {
    {84, 0, 0, 18, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {80, 0, 4, 9, 4, "KeyAbout", clLime, "about", 0},
    {117, 9, 4, 9, 4, "KeyKeyboardLock", clYellow, "keylock", 0},
    {143, 0, 12, 9, 4, "KeyFaktura", clLime, "exit", 0},
    {168, 9, 12, 9, 4, "Sales", clLime, "exit", 0},
    {169, 0, 8, 9, 4, "SaleOver", clLime, "exit", 0},
    {118, 9, 8, 9, 4, "KeyShowMessages", clYellow, "messages", 0},
    {43, 0, 16, 9, 4, "KeyFiscalReportFull", 0, "reportfiscal", 0},
    {44, 9, 16, 9, 4, "KeyFiscalReportShort", 0, "reportperiod", 0},
};
// Keeps the frame of kSpecReports but has 194 and 195 in the bottom row where the base form has 43
// and 44, and replaces 143, 168 and 169 by 144, 131 and 121.
const TKeyDescriptor kSpecReportsFuel[] = {
    {84, 0, 0, 18, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {80, 0, 4, 9, 4, "KeyAbout", clLime, "about", 0},
    {117, 9, 4, 9, 4, "KeyKeyboardLock", clYellow, "keylock", 0},
    {121, 0, 8, 9, 4, "KeyShowCards", clYellow, "showcards", 0},
    {118, 9, 8, 9, 4, "KeyShowMessages", clYellow, "messages", 0},
    {194, 0, 16, 9, 4, "KeyFiscalReportFull", 0, "reportfiscal", 0},
    {195, 9, 16, 9, 4, "KeyFiscalReportShort", 0, "reportperiod", 0},
    {144, 0, 12, 9, 4, "FuelConfig", 0, "reportperiod", 0},
    {131, 9, 12, 9, 4, "Tobacco Configuration", 0, "reportperiod", 0},
};
// Reuses the editing commands 16, 17, 19, 20 and 21 of kStep. Command 88 takes the place that the
// pay key has there, so going on is found in the same corner.
const TKeyDescriptor kLinkedGoods[] = {
    {16, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
    {17, 12, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {19, 12, 8, 6, 4, "KeyDiscount", 0, "discount", 0},
    {21, 12, 12, 6, 4, "KeyQuantity", 0, "quantity", 0},
    {20, 6, 12, 6, 4, "KeyPrice", 0, "price", 0},
    {88, 0, 12, 6, 8, "KeyContinue", clLime, "linkedcontinue", 0},
};
// Four keys with the same caption, told apart by command and row only: 90 to 93 from top to
// bottom. Rows 0 to 3 stay free.
const TKeyDescriptor kLinkedGoodsReject[] = {
    {90, 0, 4, 18, 4, "KeyPositionCancel", clRed, "linkedcancel", 0},
    {91, 0, 8, 18, 4, "KeyPositionCancel", clRed, "linkedcancel", 0},
    {92, 0, 12, 18, 4, "KeyPositionCancel", clRed, "linkedcancel", 0},
    {93, 0, 16, 18, 4, "KeyPositionCancel", clRed, "linkedcancel", 0},
};
const TKeyDescriptor kLinkedGoodsQuantity[] = {
    {94, 0, 4, 9, 4, "KeyLinkedMinus1", clYellow, "linkedminus", 0},
    {98, 9, 4, 9, 4, "KeyLinkedPlus1", clLime, "linkedplus", 0},
    {95, 0, 8, 9, 4, "KeyLinkedMinus1", clYellow, "linkedminus", 0},
    {99, 9, 8, 9, 4, "KeyLinkedPlus1", clLime, "linkedplus", 0},
    {96, 0, 12, 9, 4, "KeyLinkedMinus1", clYellow, "linkedminus", 0},
    {100, 9, 12, 9, 4, "KeyLinkedPlus1", clLime, "linkedplus", 0},
    {97, 0, 16, 9, 4, "KeyLinkedMinus1", clYellow, "linkedminus", 0},
    {101, 9, 16, 9, 4, "KeyLinkedPlus1", clLime, "linkedplus", 0},
};
// Moving in the list (106 to 111) fills the middle rows, the filters the two bottom ones. Commands
// 16 and 62 at the top cancel and confirm, as they do in the customer selection keyboards.
const TKeyDescriptor kSelectCode[] = {
    {16, 0, 0, 9, 4, "KeyCancelOperation", clRed, "anulate", 0},
    {62, 9, 0, 9, 4, "KeySelectOk", clLime, "enter", 0},
    {110, 0, 4, 6, 4, "KeyHome", 0, "home", 0},
    {111, 0, 8, 6, 4, "KeyEnd", 0, "end", 0},
    {108, 6, 4, 6, 4, "KeyPageUp", 0, "pageup", 0},
    {109, 6, 8, 6, 4, "KeyPageDown", 0, "pagedown", 0},
    {106, 12, 4, 6, 4, "KeyUp", 0, "up", 0},
    {107, 12, 8, 6, 4, "KeyDown", 0, "down", 0},
    {114, 0, 12, 9, 4, "KeySelectCodeFilterName", clYellow, "filtercode", 0},
    {185, 9, 12, 9, 4, "KeySelectCodeSpecial", clAqua, "filtercode", 0},
    {112, 0, 16, 9, 4, "KeySelectCodeFilterCode", clYellow, "filtercode", 0},
    {113, 9, 16, 9, 4, "KeySelectCodeFilterBarcode", clYellow, "filterbarcode", 0},
};
// Same commands and places as kSelectCode; the two tables differ in the picture of command 114. A
// key added to one of them is needed in the other as well, or the set of keys will depend on the
// profile type.
const TKeyDescriptor kSelectCodeFuel[] = {
    {16, 0, 0, 9, 4, "KeyCancelOperation", clRed, "anulate", 0},
    {62, 9, 0, 9, 4, "KeySelectOk", clLime, "enter", 0},
    {110, 0, 4, 6, 4, "KeyHome", 0, "home", 0},
    {111, 0, 8, 6, 4, "KeyEnd", 0, "end", 0},
    {108, 6, 4, 6, 4, "KeyPageUp", 0, "pageup", 0},
    {109, 6, 8, 6, 4, "KeyPageDown", 0, "pagedown", 0},
    {106, 12, 4, 6, 4, "KeyUp", 0, "up", 0},
    {107, 12, 8, 6, 4, "KeyDown", 0, "down", 0},
    {114, 0, 12, 9, 4, "KeySelectCodeFilterName", clYellow, "filtername", 0},
    {185, 9, 12, 9, 4, "KeySelectCodeSpecial", clAqua, "filtercode", 0},
    {112, 0, 16, 9, 4, "KeySelectCodeFilterCode", clYellow, "filtercode", 0},
    {113, 9, 16, 9, 4, "KeySelectCodeFilterBarcode", clYellow, "filterbarcode", 0},
};
const TKeyDescriptor kExit[] = {
    {62, 0, 8, 18, 12, "KeyEnter", 0, "enter", 0},
};
const TKeyDescriptor kKeyboardLock[] = {
    {62, 0, 8, 18, 12, "KeyEnter", 0, "enter", 0},
};
const TKeyDescriptor kAskSman[] = {
    {1, 0, 0, 9, 8, "KeyExit", clRed, "exit", 0},
    {3, 9, 0, 9, 8, "KeyCashier", clYellow, "cashier", 0},
    {39, 12, 16, 6, 4, "KeyCopy", 0, "copy", 0},
};
// The base of three customer keyboards. kSelectCustomerOskel and kCustomerUpdate repeat these
// eight commands in the same places and add their own keys in rows 12 to 15, which are free here.
const TKeyDescriptor kSelectCustomer[] = {
    {16, 0, 0, 9, 4, "KeyCancelOperation", clRed, "anulate", 0},
    {62, 9, 0, 9, 4, "KeySelectOk", clLime, "enter", 0},
    {126, 0, 4, 9, 4, "KeyClientCode", clYellow, "entera", 0},
    {125, 9, 4, 9, 4, "KeyClientName", clYellow, "entera", 0},
    {127, 0, 8, 9, 4, "KeyClientAdres", clYellow, "entera", 0},
    {128, 9, 8, 9, 4, "KeyClientReg", clYellow, "entera", 0},
    {106, 0, 16, 9, 4, "KeyUp", 0, "up", 0},
    {107, 9, 16, 9, 4, "KeyDown", 0, "down", 0},
};
// kSelectCustomer plus command 218. Four captions are written out as Latvian text in UTF-8, which
// FillLayout converts to code page 1257 before it passes them on.
const TKeyDescriptor kSelectCustomerOskel[] = {
    {16, 0, 0, 9, 4, "KeyCancelOperation", clRed, "anulate", 0},
    {62, 9, 0, 9, 4, "KeySelectOk", clLime, "enter", 0},
    {126, 0, 4, 9, 4, "Klienta Kods", clYellow, "entera", 0},
    {125, 9, 4, 9, 4, "Klienta Nosauk.", clYellow, "entera", 0},
    {127, 0, 8, 9, 4, "Klienta Adrese", clYellow, "entera", 0},
    {128, 9, 8, 9, 4, "Klienta ReģNr", clYellow, "entera", 0},
    {218, 9, 12, 9, 4, "Save", clLime, "entera", 0},
    {106, 0, 16, 9, 4, "KeyUp", 0, "up", 0},
    {107, 9, 16, 9, 4, "KeyDown", 0, "down", 0},
};
const TKeyDescriptor kPointTicket[] = {
    {123, 0, 0, 9, 8, "KeyToGoods", clAqua, "tocheck", 0},
    {124, 9, 0, 9, 8, "KeyCancelOperation", clRed, "anulate", 0},
};
// Just the first two keys of kSelectCustomer, cancel and confirm.
const TKeyDescriptor kSelectCustomerInCard[] = {
    {16, 0, 0, 9, 4, "KeyCancelOperation", clRed, "anulate", 0},
    {62, 9, 0, 9, 4, "KeySelectOk", clLime, "enter", 0},
};
// Five keys of height 8 stacked on each other reach row 40, for the last one begins at 32. That is
// twice the usual grid, so kLayouts gives this layout 40 rows in an entry written out by hand
// instead of using L.
const TKeyDescriptor kRegim35[] = {
    {1001, 0, 0, 12, 8, "FuelConfigFuel", clWhite, "tocheck", 0},
    {1002, 0, 8, 12, 8, "FuelConfigTank", clWhite, "anulate", 0},
    {1003, 0, 16, 12, 8, "FuelConfigPump", clWhite, "anulate", 0},
    {1035, 0, 24, 12, 8, "Service", clWhite, "anulate", 0},
    {207, 0, 32, 12, 8, "Automats", clWhite, "anulate", 0},
};
const TKeyDescriptor kFuelPay[] = {
    {1004, 0, 0, 18, 4, "KeyToReceipt", clAqua, "anulate", 0},
};
// Follows kStep, but cancels with 1004 instead of 16 and has no scales key. Command 20, labelled
// as the price in kStep, moves to the free place and gets a caption about a discount in litres.
const TKeyDescriptor kFuelPayStep[] = {
    {1004, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
    {17, 12, 0, 6, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {21, 12, 12, 6, 4, "KeyQuantity", 0, "quantity", 0},
    {19, 6, 8, 6, 4, "KeyDiscountMoney", 0, "discount", 0},
    {20, 12, 8, 6, 4, "Atlaide Litri", 0, "price", 0},
    {5, 12, 16, 6, 4, "KeyCode", 0, "code", 0},
    {7, 6, 16, 6, 4, "KeyBarcode", 0, "barcode", 0},
    {23, 0, 12, 6, 8, "KeyPay", clLime, "pay", 0},
};
// Columns 6 to 11 stay empty: the order keys stand on the left and the three sum keys 214 to 216
// on the right, level with the order keys of rows 4 to 12.
const TKeyDescriptor kFuelPayOrder[] = {
    {1018, 0, 0, 6, 4, "KeyOrderCancel", clAqua, "anulate", 0},
    {1007, 0, 4, 6, 4, "KeyOrderLitrs", clWhite, "anulate", 0},
    {1008, 0, 8, 6, 4, "KeyOrderSumm", clWhite, "anulate", 0},
    {1009, 0, 12, 6, 4, "KeyOrderPass", clPink, "anulate", 0},
    {214, 12, 4, 6, 4, "Summa UU1", clYellow, "anulate", 0},
    {215, 12, 8, 6, 4, "Summa UU2", clYellow, "anulate", 0},
    {216, 12, 12, 6, 4, "Summa UU3", clYellow, "anulate", 0},
};
const TKeyDescriptor kFuelConfigFuelFrame[] = {
    {1010, 0, 8, 9, 4, "FuelConfigAdd", clWhite, "anulate", 0},
    {1012, 0, 0, 9, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {173, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {1013, 0, 4, 9, 4, "FuelConfigSave", clRed, "anulate", 0},
};
// The first of three similar customer keyboards. They share 134, 135 and 149 but leave by
// different commands: 1004 here, 138 in kCustomerPayInfo and 152 in kKorekcijaCustomer.
const TKeyDescriptor kCustomer[] = {
    {1004, 0, 0, 6, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {134, 6, 0, 6, 4, "KeyClientAuthCode", clYellow, "anulateitem", 0},
    {135, 12, 0, 6, 4, "KeyClientAuthCard", 0, "quantity", 0},
    {149, 6, 4, 6, 4, "KeyClientAuthRekv", 0, "quantity", 0},
};
// kCustomer with its own command for leaving (138) and with 145 added.
const TKeyDescriptor kCustomerPayInfo[] = {
    {138, 0, 0, 6, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {134, 6, 0, 6, 4, "KeyClientAuthCode", clYellow, "anulateitem", 0},
    {135, 12, 0, 6, 4, "KeyClientAuthCard", 0, "quantity", 0},
    {145, 0, 4, 6, 4, "KeyClientAuthDelete", 0, "quantity", 0},
    {149, 6, 4, 6, 4, "KeyClientAuthRekv", 0, "quantity", 0},
};
const TKeyDescriptor kRegim44[] = {
    {1014, 0, 0, 18, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {17, 0, 4, 18, 4, "KeyDelPosition", clRed, "anulateitem", 0},
    {1016, 0, 8, 18, 4, "EnableFilling", clGreen, "anulateitem", 0},
    {1017, 0, 12, 18, 4, "DisableFilling", clRed, "anulateitem", 0},
};
const TKeyDescriptor kKorekcija2[] = {
    {142, 0, 0, 18, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {9, 0, 4, 18, 4, "KeyReturn", clYellow, "anulate", 0},
    {140, 0, 8, 18, 4, "KeyCorrectionCorrection", clGreen, "anulate", 0},
};
// The payment keys of kPayInfo in the same places, with 150 and 151 in place of 38 and 8 and
// without the key that deletes a position.
const TKeyDescriptor kKorekcija[] = {
    {150, 0, 0, 6, 4, "KeyCorrectionQuit", clAqua, "tocheck", 0},
    {151, 12, 0, 6, 4, "KeyCustomer", clYellow, "customer", 0},
    {26, 0, 4, 6, 4, "KeyCur1", 0, "cur1", 0},
    {27, 6, 4, 6, 4, "KeyCur1", 0, "cur2", 0},
    {28, 12, 4, 6, 4, "KeyCur1", 0, "cur3", 0},
    {30, 6, 8, 6, 4, "KeyCardPay1", 0, "bank1", 0},
    {31, 12, 8, 6, 4, "KeyCardPay2", 0, "bank2", 0},
    {32, 6, 12, 6, 4, "KeyCardPay3", 0, "bank3", 0},
    {33, 12, 12, 6, 4, "KeyCardPay4", 0, "bank4", 0},
    {34, 6, 16, 6, 4, "KeyCardPay5", 0, "bank5", 0},
    {35, 12, 16, 6, 4, "KeyCardPay6", 0, "bank6", 0},
    {18, 0, 8, 6, 4, "KeyDiscount", 0, "discount", 0},
    {25, 0, 12, 6, 8, "KeyPayCash", clLime, "cash", 0},
};
const TKeyDescriptor kFormTank[] = {
    {42, 0, 0, 9, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {173, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {106, 12, 4, 6, 4, "KeyUp", 0, "up", 0},
    {107, 12, 8, 6, 4, "KeyDown", 0, "down", 0},
    {181, 6, 4, 6, 4, "KeyPumpBlock", 0, "up", 0},
    {182, 6, 8, 6, 4, "KeyPumpUnBlock", 0, "down", 0},
    {158, 0, 12, 6, 8, "KeyTankRepl", clLime, "up", 0},
    {159, 12, 12, 6, 8, "KeyTankNegRepl", clRed, "down", 0},
    {1032, 0, 4, 6, 8, "KeyTankPrint", 0, "down", 0},
};
const TKeyDescriptor kFuelRegim[] = {
    {173, 0, 0, 9, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {1019, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {1000, 0, 4, 6, 8, "FuelConfig", clYellow, "anulate", 0},
    {1020, 6, 4, 6, 8, "TankConfig", clYellow, "anulate", 0},
    {1021, 12, 4, 6, 8, "FuelPrice", clYellow, "anulate", 0},
    {161, 0, 12, 9, 4, "DayNigthConfig", clAqua, "anulate", 0},
    {177, 9, 12, 9, 4, "PumpUtils", clAqua, "anulate", 0},
    {174, 0, 16, 18, 4, "KeyUnblockAll", clLime, "anulate", 0},
};
// kSelectCustomer with saving, adding and deleting (148, 157, 160) in rows 12 to 15.
const TKeyDescriptor kCustomerUpdate[] = {
    {16, 0, 0, 9, 4, "KeyCancelOperation", clRed, "anulate", 0},
    {62, 9, 0, 9, 4, "KeySelectOk", clLime, "enter", 0},
    {126, 0, 4, 9, 4, "KeyCode", clYellow, "entera", 0},
    {125, 9, 4, 9, 4, "KeyCustomerName", clYellow, "entera", 0},
    {127, 0, 8, 9, 4, "KeyCustomerAdress", clYellow, "entera", 0},
    {128, 9, 8, 9, 4, "KeyCustomerRegnr", clYellow, "entera", 0},
    {106, 0, 16, 9, 4, "KeyUp", 0, "up", 0},
    {107, 9, 16, 9, 4, "KeyDown", 0, "down", 0},
    {148, 0, 12, 6, 4, "KeySave", 0, "down", 0},
    {157, 6, 12, 6, 4, "KeyAdd", 0, "down", 0},
    {160, 12, 12, 6, 4, "KeyDelete", 0, "down", 0},
};
// kCustomerPayInfo extended by a row of discount commands, 153 to 155, and left by 152.
const TKeyDescriptor kKorekcijaCustomer[] = {
    {152, 0, 0, 6, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {134, 6, 0, 6, 4, "KeyClientAuthCard", clYellow, "anulateitem", 0},
    {135, 12, 0, 6, 4, "KeyClientAuthCode", 0, "quantity", 0},
    {145, 0, 4, 6, 4, "KeyClientAuthDelete", 0, "quantity", 0},
    {149, 6, 4, 6, 4, "KeyClientAuthRekv", 0, "quantity", 0},
    {153, 0, 8, 6, 4, "KeyPayKorDiscountDelete", 0, "quantity", 0},
    {154, 6, 8, 6, 4, "KeyPayKorDiscount", 0, "quantity", 0},
    {155, 12, 8, 6, 4, "KeyPayKorDiscountMoney", 0, "quantity", 0},
};
const TKeyDescriptor kregException[] = {
    {156, 0, 0, 6, 4, "KeyCancel", clRed, "anulate", 0},
};
// The entries do not follow the screen from top to bottom: 1024 at row 8 comes before 1025 at row
// 4. The place depends on x and y; the table order only decides the order of the keys in the
// layout.
const TKeyDescriptor kKorekcija3[] = {
    {1023, 0, 0, 6, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {1024, 0, 8, 6, 4, "KeyKorKor", clPink, "anulate", 0},
    {1025, 0, 4, 6, 4, "KeyKorContinue", clYellow, "anulate", 0},
    {1026, 0, 12, 6, 4, "KeyKorDelete", clRed, "anulate", 0},
};
// kCurrRate has the same five commands in the same places and differs in the caption of 1028, so
// the handling of 1028 has to know which of the two keyboards is open.
const TKeyDescriptor kFuelPrice[] = {
    {42, 0, 0, 9, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {173, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {1028, 0, 4, 12, 8, "KeyFuelPrice", clLime, "anulate", 0},
    {106, 12, 4, 6, 4, "KeyUp", 0, "up", 0},
    {107, 12, 8, 6, 4, "KeyDown", 0, "down", 0},
};
// The names with a slash are taken from below images/ and not from images/keys/; see
// KeyPicturePath.
const TKeyDescriptor kDayNight[] = {
    {42, 0, 0, 9, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {173, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {1033, 0, 4, 6, 8, "DayAll", clAmber, "fuel/Day", 0},
    {1034, 12, 4, 6, 8, "NightAll", clPale, "fuel/Night", 0},
    {1031, 0, 12, 18, 8, "Type", 0, "down", 0},
};
const TKeyDescriptor kRegimSplit[] = {
    {164, 0, 0, 6, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {165, 0, 4, 6, 4, "Litri", clWhite, "anulate", 0},
    {166, 0, 8, 6, 4, "Summa", clWhite, "anulate", 0},
    {167, 0, 12, 6, 4, "Apstiprinat", clPink, "anulate", 0},
};
// One of three twins, one per currency. Commands 200 to 202 are common to them, with the yellow
// colour on the current currency. What differs in function is the pair on the left: 191 and 170
// here, 192 and 171 in kCurrRegim2, 193 and 172 in kCurrRegim3.
const TKeyDescriptor kCurrRegim1[] = {
    {84, 0, 0, 9, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {203, 9, 0, 9, 4, "KeyExit", clWhite, "tocheck", 0},
    {200, 0, 4, 6, 4, "USD", clYellow, "about", 0},
    {201, 6, 4, 6, 4, "EUR", 0, "keylock", 0},
    {202, 12, 4, 6, 4, "GBR", 0, "showcards", 0},
    {191, 0, 12, 6, 4, "Mainas Nauda", 0, "about", 0},
    {170, 0, 16, 6, 4, "Inkas", 0, "about", 0},
    {198, 12, 12, 6, 8, "Kurss", clLime, "cash", 0},
};
const TKeyDescriptor kCurrRegim2[] = {
    {84, 0, 0, 9, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {203, 9, 0, 9, 4, "KeyExit", clWhite, "tocheck", 0},
    {200, 0, 4, 6, 4, "USD", 0, "about", 0},
    {201, 6, 4, 6, 4, "EUR", clYellow, "keylock", 0},
    {202, 12, 4, 6, 4, "GBR", 0, "showcards", 0},
    {192, 0, 12, 6, 4, "Mainas Nauda", 0, "about", 0},
    {171, 0, 16, 6, 4, "Inkas", 0, "about", 0},
    {198, 12, 12, 6, 8, "Kurss", clLime, "cash", 0},
};
const TKeyDescriptor kCurrRegim3[] = {
    {84, 0, 0, 9, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {203, 9, 0, 9, 4, "KeyExit", clWhite, "tocheck", 0},
    {200, 0, 4, 6, 4, "USD", 0, "about", 0},
    {201, 6, 4, 6, 4, "EUR", 0, "keylock", 0},
    {202, 12, 4, 6, 4, "GBR", clYellow, "showcards", 0},
    {193, 0, 12, 6, 4, "Mainas Nauda", 0, "about", 0},
    {172, 0, 16, 6, 4, "Inkas", 0, "about", 0},
    {198, 12, 12, 6, 8, "Kurss", clLime, "cash", 0},
};
const TKeyDescriptor kFormPumpUtils[] = {
    {42, 0, 0, 9, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {173, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {176, 0, 12, 6, 8, "KeyGetTotal", clLime, "anulate", 0},
    {178, 12, 12, 6, 8, "KeyFuelPrice", clLime, "anulate", 0},
    {179, 0, 4, 6, 4, "KeyPumpBlock", 0, "anulate", 0},
    {180, 0, 8, 6, 4, "KeyPumpUnBlock", 0, "anulate", 0},
    {221, 6, 8, 6, 4, "KeyPrintAutomatReport", 0, "upd", 0},
    {106, 12, 4, 6, 4, "KeyUp", 0, "up", 0},
    {107, 12, 8, 6, 4, "KeyDown", 0, "down", 0},
};
// Below the top key, only the left half of the grid is used; columns 9 to 17 stay free in rows 4
// to 19.
const TKeyDescriptor kSelectCodeMore[] = {
    {186, 0, 0, 18, 4, "KeyCode", clAqua, "tocheck", 0},
    {187, 0, 4, 9, 4, "KeySelectCodeMoreLabel", clYellow, "about", 0},
    {188, 0, 8, 9, 4, "KeyGetTobaccoPrice", 0, "about", 0},
    {190, 0, 12, 9, 4, "KeySetTobaccoPriceOver", 0, "about", 0},
    {189, 0, 16, 9, 4, "KeySetTobaccoPriceBase", 0, "about", 0},
};
// Puts 43 next to 196. kFiscalReportShort is built the same way from 44 and 197.
const TKeyDescriptor kFiscalReportFull[] = {
    {173, 0, 0, 9, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {72, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {43, 0, 16, 9, 4, "KeyFiscalReportFull", 0, "reportfiscal", 0},
    {196, 9, 16, 9, 4, "KeyTankFiscalReportFull", 0, "reportfiscal", 0},
};
const TKeyDescriptor kFiscalReportShort[] = {
    {173, 0, 0, 9, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {72, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {44, 0, 16, 9, 4, "KeyFiscalReportShort", 0, "reportfiscal", 0},
    {197, 9, 16, 9, 4, "KeyTankFiscalReportShort", 0, "reportfiscal", 0},
};
const TKeyDescriptor kCurrRate[] = {
    {42, 0, 0, 9, 4, "KeyToReceipt", clAqua, "anulate", 0},
    {173, 9, 0, 9, 4, "KeyExit", clWhite, "anulate", 0},
    {1028, 0, 4, 12, 8, "Kurss", clLime, "anulate", 0},
    {106, 12, 4, 6, 4, "KeyUp", 0, "up", 0},
    {107, 12, 8, 6, 4, "KeyDown", 0, "down", 0},
};
const TKeyDescriptor kReturnByNumber[] = {
    {204, 0, 0, 9, 4, "KeyCancel", clRed, "anulate", 0},
    {205, 9, 0, 9, 4, "AskComplete", clLime, "anulate", 0},
};
// The caption is literal text outside ASCII. This source has to stay in UTF-8, since FillLayout
// converts captions from it.
const TKeyDescriptor kCorectionReturnApply[] = {
    {206, 0, 12, 6, 8, "Turpināt", clLime, "anulate", 0},
};
const TKeyDescriptor kBarcodeAdd[] = {
    {209, 0, 0, 9, 4, "KeyCancelDocument", clRed, "anulate", 0},
    {210, 9, 0, 9, 4, "KeySave", clLime, "anulate", 0},
    {211, 0, 4, 9, 4, "Code", clWhite, "anulate", 0},
    {212, 9, 4, 9, 4, "Barcode", clWhite, "anulate", 0},
};
// Continues kDocuments with the fourth pair, 52 and 55, and leaves by the same command 13.
const TKeyDescriptor kDocumentMore[] = {
    {13, 0, 0, 18, 4, "KeyToReceipt", clAqua, "tocheck", 0},
    {52, 0, 4, 9, 4, "KeyDocumentPass", clWindow, "docpass", 0},
    {55, 9, 4, 9, 4, "KeyDocumentsShow", 0, "docshow", 0},
};
const TKeyDescriptor kKalvenWeight[] = {
    {1, 12, 0, 6, 4, "KeyExit", clRed, "exit", 0},
    {184, 12, 4, 6, 4, "KeyGetPlu", clLime, "exit", 0},
    {5, 12, 16, 6, 4, "KeyCode", 0, "code", 0},
};
const TKeyDescriptor kTools[] = {
    {80, 0, 0, 6, 4, "KeyAbout", clLime, "about", 0},
    {10, 12, 0, 6, 4, "KeyReports", clAqua, "code", 0},
    {117, 12, 12, 6, 4, "KeyKeyboardLock", clYellow, "keylock", 0},
    {222, 0, 16, 6, 4, "KeyBankReport", 0, "exit", 0},
    {223, 12, 16, 6, 4, "KeySetDateTime", 0, "code", 0},
};

// The 37 character keys of the letter keyboards; captions come from the character set.
constexpr TKeyDescriptor CharKey(int i) {
    // Three rows of ten keys, then a row of seven that starts one key further right. Key 23 lands
    // at x = 4 * 3 = 12, y = 8. Key 36 lands at x = 4 + 4 * 6 = 28, y = 12 and ends at column 32,
    // exactly where the language key begins; the caps lock key fills columns 0 to 3 of that row.
    // The first row has a font size of its own, 24.
    return i < 10   ? TKeyDescriptor{0, 4 * i, 0, 4, 4, nullptr, 0, nullptr, 24}
           : i < 20 ? TKeyDescriptor{0, 4 * (i - 10), 4, 4, 4, nullptr, 0, nullptr, 0}
           : i < 30 ? TKeyDescriptor{0, 4 * (i - 20), 8, 4, 4, nullptr, 0, nullptr, 0}
                    : TKeyDescriptor{0, 4 + 4 * (i - 30), 12, 4, 4, nullptr, 0, nullptr, 0};
}
// The index of a key is also the index of its character in the set, so the order of this table
// must match the order of the character resources.
const TKeyDescriptor kCharacters[37] = {
    CharKey(0),  CharKey(1),  CharKey(2),  CharKey(3),  CharKey(4),  CharKey(5),  CharKey(6),  CharKey(7),
    CharKey(8),  CharKey(9),  CharKey(10), CharKey(11), CharKey(12), CharKey(13), CharKey(14), CharKey(15),
    CharKey(16), CharKey(17), CharKey(18), CharKey(19), CharKey(20), CharKey(21), CharKey(22), CharKey(23),
    CharKey(24), CharKey(25), CharKey(26), CharKey(27), CharKey(28), CharKey(29), CharKey(30), CharKey(31),
    CharKey(32), CharKey(33), CharKey(34), CharKey(35), CharKey(36),
};
// Stands in a table of its own because it has a fixed caption. As part of kCharacters it would
// take its caption from the character set, and a blank there drops the key.
const TKeyDescriptor kSpaceBar[] = {
    {0, 6, 16, 24, 4, " ", 0, nullptr, 0},
};
// Caps lock and language keys: commands 58..61 switch to the letter layouts 28..31.
const TKeyDescriptor kCharKeysShift[] = {
    {59, 0, 12, 4, 4, "KeyCapsLock", clYellow, "capslock", 0},
    {60, 32, 12, 4, 4, "KeyLanguageNational", clYellow, "lat", 0},
};
// Four layouts form a square: caps lock switches the case, the other key the language. From here
// (29), 58 leads to 28 and 61 to 31. In kCharKeysShift (28), 59 leads to 29 and 60 to 30.
const TKeyDescriptor kCharKeysSmallShift[] = {
    {58, 0, 12, 4, 4, "KeyCapsLock", clYellow, "capslock", 0},
    {61, 32, 12, 4, 4, "KeyLanguageNational", clYellow, "lat", 0},
};
// From layout 30, caps lock goes to 31 by command 61 and the language key back to 28 by 58.
const TKeyDescriptor kCharKeysLatvianShift[] = {
    {61, 0, 12, 4, 4, "KeyCapsLock", clYellow, "capslock", 0},
    {58, 32, 12, 4, 4, "KeyLanguageEnglish", clYellow, "lat", 0},
};
// From layout 31, caps lock goes to 30 by command 60 and the language key back to 29 by 59. The
// case is thus kept when the language changes.
const TKeyDescriptor kCharKeysLatvianSmallShift[] = {
    {60, 0, 12, 4, 4, "KeyCapsLock", clYellow, "capslock", 0},
    {59, 32, 12, 4, 4, "KeyLanguageEnglish", clYellow, "lat", 0},
};

// The twelve keys common to both digit keyboards, rows 4 to 19. They carry command 0 like the
// character keys, which leaves the caption as the difference between them; "00" is one key with
// two characters. There is no comma after the last entry, so the table that uses the macro adds
// it.
#define DIGIT_KEYS                                                                                  \
    {0, 0, 4, 4, 4, "7", clWhite, nullptr, 0}, {0, 4, 4, 4, 4, "8", clWhite, nullptr, 0},           \
        {0, 8, 4, 4, 4, "9", clWhite, nullptr, 0}, {0, 0, 8, 4, 4, "4", clWhite, nullptr, 0},       \
        {0, 4, 8, 4, 4, "5", clWhite, nullptr, 0}, {0, 8, 8, 4, 4, "6", clWhite, nullptr, 0},       \
        {0, 0, 12, 4, 4, "1", clWhite, nullptr, 0}, {0, 4, 12, 4, 4, "2", clWhite, nullptr, 0},     \
        {0, 8, 12, 4, 4, "3", clWhite, nullptr, 0}, {0, 0, 16, 4, 4, "0", clWhite, nullptr, 0},     \
        {0, 4, 16, 4, 4, "00", clWhite, nullptr, 0}, {0, 8, 16, 4, 4, ".", clWhite, nullptr, 0}
// Commands 15 and 14 sit in the corners of the top row, columns 4 to 7 between them stay free.
// Unlike the tables above, the grid is 12 columns wide here, three keys of 4.
const TKeyDescriptor kDigit[] = {
    {15, 0, 0, 4, 4, "KeyDigitClear", clYellow, "clearall", 16},
    {14, 8, 0, 4, 4, "KeyDigitBackspace", clYellow, "correct", 16},
    DIGIT_KEYS,
};
// Differs from kDigit only in the picture of the clear key.
const TKeyDescriptor kDigitSmall[] = {
    {15, 0, 0, 4, 4, "KeyDigitClear", clYellow, "ClearAll-sm", 16},
    {14, 8, 0, 4, 4, "KeyDigitBackspace", clYellow, "correct", 16},
    DIGIT_KEYS,
};
#undef DIGIT_KEYS

// A group of keys that take their captions from one source. With a character set, key i shows
// character i of the resource; without one, the descriptors' own captions apply. The span does not
// own the keys, which is fine for the static tables it points to.
struct TLayoutPart {
    std::span<const TKeyDescriptor> keys;
    int charset = 0;   // resource id of the character set, 0 = none
};

// One built-in layout: its id, the id's spelling as text, the size of the grid in cells, the font
// size and up to three parts. Unused parts are empty spans, which BuildLayout skips.
struct TLayoutDef {
    TBuiltInLayout id;
    const char* name;
    int columns, rows, fontSize;
    TLayoutPart parts[3];
};

// The usual case: a single table on a grid of 18 by 20 cells with font size 16. The id serves both
// as enumerator and, through #id, as the name, so the two cannot drift apart. A layout with other
// measures needs a full entry.
#define L(id, table) {TBuiltInLayout::id, #id, 18, 20, 16, {{table}}}
// A letter keyboard is 40 cells wide and is put together from the shared characters, the space bar
// and its own pair of switching keys. Only the first part gets the character set; the other two
// have captions of their own.
#define LETTERS(id, charset, shift) \
    {TBuiltInLayout::id, #id, 40, 20, 16, {{kCharacters, charset}, {kSpaceBar}, {shift}}}

// FindDef searches this table by id, so the order does not matter to it, but AllBuiltInLayouts and
// BuiltInPicturePaths return their results in this order. A new layout needs an entry here, or
// BuildLayout answers null for it, and a way to reach it in LayoutOfRegim or in the profile.
const TLayoutDef kLayouts[] = {
    L(Exchange, kExchange),
    L(Start, kStart),
    L(SmanPassword, kSmanPassword),
    L(StartCheck, kStartCheck),
    L(StartCheckFuel, kStartCheckFuel),
    L(StartCheckTavrin, kStartCheckTavrin),
    L(StartCheckOskel, kStartCheckOskel),
    L(Step, kStep),
    L(StepFuel, kStepFuel),
    L(StepOskel, kStepOskel),
    L(PayInfo, kPayInfo),
    L(PayInfo8, kPayInfo8),
    L(PayInfoFuel, kPayInfoFuel),
    L(PayInfoTavrin, kPayInfoTavrin),
    L(Pay, kPay),
    L(PayFuel, kPayFuel),
    L(PayOskel, kPayOskel),
    L(Reports, kReports),
    L(ReportsFuel, kReportsFuel),
    L(Documents, kDocuments),
    L(Document, kDocument),
    L(DocumentReadOnly, kDocumentReadOnly),
    L(FiscalReports, kFiscalReports),
    L(SpecReports, kSpecReports),
    L(SpecReportsFuel, kSpecReportsFuel),
    L(LinkedGoods, kLinkedGoods),
    L(LinkedGoodsReject, kLinkedGoodsReject),
    L(LinkedGoodsQuantity, kLinkedGoodsQuantity),
    L(SelectCode, kSelectCode),
    L(SelectCodeFuel, kSelectCodeFuel),
    L(Exit, kExit),
    L(KeyboardLock, kKeyboardLock),
    L(AskSman, kAskSman),
    L(SelectCustomer, kSelectCustomer),
    L(SelectCustomerOskel, kSelectCustomerOskel),
    L(PointTicket, kPointTicket),
    L(SelectCustomerInCard, kSelectCustomerInCard),
    {TBuiltInLayout::Regim35, "Regim35", 18, 40, 16, {{kRegim35}}},
    L(FuelPay, kFuelPay),
    L(FuelPayStep, kFuelPayStep),
    L(FuelPayOrder, kFuelPayOrder),
    L(FuelConfigFuelFrame, kFuelConfigFuelFrame),
    L(Customer, kCustomer),
    L(CustomerPayInfo, kCustomerPayInfo),
    L(Regim44, kRegim44),
    L(Korekcija2, kKorekcija2),
    L(Korekcija, kKorekcija),
    L(FormTank, kFormTank),
    L(FuelRegim, kFuelRegim),
    L(CustomerUpdate, kCustomerUpdate),
    L(KorekcijaCustomer, kKorekcijaCustomer),
    L(regException, kregException),
    L(Korekcija3, kKorekcija3),
    L(FuelPrice, kFuelPrice),
    L(DayNight, kDayNight),
    L(RegimSplit, kRegimSplit),
    L(CurrRegim1, kCurrRegim1),
    L(CurrRegim2, kCurrRegim2),
    L(CurrRegim3, kCurrRegim3),
    L(FormPumpUtils, kFormPumpUtils),
    L(SelectCodeMore, kSelectCodeMore),
    L(FiscalReportFull, kFiscalReportFull),
    L(FiscalReportShort, kFiscalReportShort),
    L(CurrRate, kCurrRate),
    L(ReturnByNumber, kReturnByNumber),
    L(CorectionReturnApply, kCorectionReturnApply),
    L(BarcodeAdd, kBarcodeAdd),
    L(DocumentMore, kDocumentMore),
    L(KalvenWeight, kKalvenWeight),
    L(Tools, kTools),
    {TBuiltInLayout::Digit, "Digit", 12, 20, 22, {{kDigit}}},
    {TBuiltInLayout::DigitSmall, "DigitSmall", 12, 20, 22, {{kDigitSmall}}},
    LETTERS(CharKeys, 298, kCharKeysShift),
    LETTERS(CharKeysSmall, 299, kCharKeysSmallShift),
    LETTERS(CharKeysLatvian, 300, kCharKeysLatvianShift),
    LETTERS(CharKeysLatvianSmall, 301, kCharKeysLatvianSmallShift),
};
#undef L
#undef LETTERS

// Returns a pointer into the static table, valid for the whole run, or null for an id without an
// entry. Callers have to check for null.
const TLayoutDef* FindDef(TBuiltInLayout id) {
    for (const TLayoutDef& d : kLayouts)
        if (d.id == id) return &d;
    return nullptr;
}

// Tells which places of a character set have no key: control characters, the space and DEL.
bool IsBlankOrControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as smaller than 0x20.
    // The byte 0xE2, for instance, would be -30, and national letters would lose their keys
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

// The file of a key picture in the start folder ("" when there is none).
// Every regim switch builds its layout anew, and a lookup without regard to
// case reads the folders of the path: what was found is kept, and only
// checked again (a file that is still there; a folder on the way whose
// entries have not changed since) before it is taken.
struct PictureLookup {
    // The path with the case found on disk; empty means that the search found no picture, and then
    // folders holds the evidence.
    std::string file;
    // Each folder on the way to the missing picture with its modification time at the search. A
    // new, removed or renamed entry changes the time of the folder that contains it.
    std::vector<std::pair<std::string, struct timespec>> folders;   // when no file was found

    // Decides whether the result can be used again without a new search. The cost is one stat for
    // a found file, or at most one per recorded folder for a missing one.
    bool StillTrue() const {
        struct stat st {};
        // A found picture counts as long as a regular file is still at that path. Its content is
        // not compared, since only the path is kept.
        if (!file.empty()) return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        // Nothing was recorded, which happens when the start folder itself could not be read as a
        // folder. There is nothing to compare then, so the search is repeated.
        if (folders.empty()) return false;
        // Seconds and nanoseconds are both compared, so that a second change within the same
        // second is noticed where the file system records it. A folder that has vanished also ends
        // the validity.
        for (const auto& [folder, changed] : folders)
            if (stat(folder.c_str(), &st) != 0 || st.st_mtim.tv_sec != changed.tv_sec ||
                st.st_mtim.tv_nsec != changed.tv_nsec)
                return false;
        return true;
    }
};

// Returns a reference into the cache, which stays good until a later call replaces the entry of
// the same picture; FillLayout copies it at once. The static map is used without a lock, so calls
// must not run at the same time in several threads.
const std::string& PictureFile(const std::string& folder, const char* picture) {
    static std::unordered_map<std::string, PictureLookup> found;
    // The key is the path as composed, before its case is resolved. A different start folder
    // therefore gets entries of its own.
    const std::string path = platform::JoinPath(folder, KeyPicturePath(picture));
    auto it = found.find(path);
    if (it != found.end() && it->second.StillTrue()) return it->second.file;
    PictureLookup lookup;
    // The names in the tables need not match the case on disk, and on a case-sensitive file system
    // the plain path would then miss the file. This is the costly step that the cache saves.
    const std::string file = platform::ResolveCase(path);
    if (platform::FileExists(file)) {
        lookup.file = file;
    } else {
        // The folders from the start folder down, as far as they exist: an
        // entry made in any of them may be the picture or a folder on its way.
        std::string at = folder;
        // Skips the start folder and the slash after it, so that the search for the next slash
        // begins at the first part below it. The minimum keeps the position within the string.
        size_t from = std::min(file.size(), folder.size() + 1);
        // With "/start" and the picture "exit" the loop records "/start", "/start/images" and
        // "/start/images/keys", then finds no further slash and ends before the file name. If
        // "images" does not exist, only "/start" is recorded, and creating "images" changes its
        // time, which is enough to trigger a new search.
        for (;;) {
            struct stat st {};
            if (stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
            // Recorded only after the check that it is a folder, so StillTrue never compares the
            // time of something else.
            lookup.folders.emplace_back(at, st.st_mtim);
            const size_t slash = file.find('/', from);
            if (slash == std::string::npos) break;
            at = file.substr(0, slash);
            from = slash + 1;
        }
    }
    // insert_or_assign also replaces an outdated entry, which a plain insert would leave in place.
    // For a missing picture the stored path is empty, and that is what the caller gets.
    return found.insert_or_assign(path, std::move(lookup)).first->second.file;
}

}  // namespace

// Gives the path relative to the start folder. "exit" becomes "images/keys/exit.bmp", while
// "fuel/Day" with its own subfolder becomes "images/fuel/Day.bmp". A null or empty name gives an
// empty string, which BuiltInPicturePaths relies on for keys without a picture.
std::string KeyPicturePath(const char* picture) {
    if (!picture || !*picture) return "";
    const std::string name(picture);
    return (name.find('/') == std::string::npos ? "images/keys/" : "images/") + name + ".bmp";
}

// Appends keys to the layout without clearing it, so several calls can put one keyboard together.
// With a character set, the index of a descriptor picks its character, and the caption in the
// descriptor is ignored.
void FillLayout(TFuncLayout& layout, std::span<const TKeyDescriptor> descriptors, TKeyStateSource& state,
                const std::string* charset) {
    // The start folder is asked for at the first key with a picture and then kept for the rest of
    // the call; a table without pictures does not ask at all.
    std::string folder;
    bool folderRead = false;
    for (size_t i = 0; i < descriptors.size(); ++i) {
        const TKeyDescriptor& d = descriptors[i];
        // Leaves out keys for which the set has no visible character. The others keep their
        // places, since x and y come from the descriptor: with a set of 36 characters, only key 36
        // at the end of the fourth row is missing.
        if (charset && (i >= charset->size() || IsBlankOrControl((*charset)[i]))) continue;
        tagFuncButtonData key;
        key.code = d.command;
        // A character from the set is one byte and is used as it is. Other captions are converted
        // from the UTF-8 of this source to code page 1257 and then passed through MessageText,
        // which gets literal captions such as "USD" in the same way as names such as "KeyExit". A
        // null caption gives an empty one.
        key.caption = charset ? std::string(1, (*charset)[i])
                      : d.caption ? state.MessageText(platform::Utf8ToCp1257(d.caption))
                                  : std::string();
        key.x = d.x;
        key.y = d.y;
        key.w = d.w;
        key.h = d.h;
        key.colour = d.colour;
        key.fontSize = d.fontSize;
        // "0" stands for no picture. It stays when the descriptor names none and also when the
        // file is not found, so a missing file costs the key its picture but not its place.
        key.picture = "0";
        if (d.picture) {
            if (!folderRead) {
                folder = state.StartFolder();
                folderRead = true;
            }
            const std::string& file = PictureFile(folder, d.picture);
            if (!file.empty()) key.picture = file;
        }
        // Both flags get their starting values before KeyStateUpdate is called; set after it, they
        // would overwrite whatever it decides.
        key.enabled = true;
        key.hidden = false;
        // Comes after the other fields are filled, so that the update sees the complete key, above
        // all its command.
        KeyStateUpdate(key, state);
        layout.keys.push_back(std::move(key));
    }
}

// The caller supplies the name and owns the result. An id without a table entry gives null. The
// state source is used during the call only by this function itself, for character sets, captions
// and the start folder.
std::unique_ptr<TFuncLayout> BuildLayout(TBuiltInLayout id, std::string name, TKeyStateSource& state) {
    const TLayoutDef* def = FindDef(id);
    if (!def) return nullptr;
    auto layout = std::make_unique<TFuncLayout>();
    layout->name = std::move(name);
    layout->columns = def->columns;
    layout->rows = def->rows;
    layout->fontSize = def->fontSize;
    // The parts are added in table order, so a letter keyboard has its characters first, then the
    // space bar and the switching keys.
    for (const TLayoutPart& part : def->parts) {
        // Most layouts use one part out of three; the unused ones are empty and have no work to
        // do.
        if (part.keys.empty()) continue;
        if (part.charset) {
            // The text is held in a local variable for as long as FillLayout reads it through the
            // pointer. It is loaded anew for each build.
            const std::string set = state.LoadResourceText(part.charset);
            FillLayout(*layout, part.keys, state, &set);
        } else {
            FillLayout(*layout, part.keys, state);
        }
    }
    return layout;
}

// Collected once at the first call and shared afterwards; the reference stays valid for the rest
// of the run.
const std::vector<TBuiltInLayout>& AllBuiltInLayouts() {
    static const std::vector<TBuiltInLayout> all = [] {
        std::vector<TBuiltInLayout> v;
        for (const TLayoutDef& d : kLayouts) v.push_back(d.id);
        return v;
    }();
    return all;
}

// Gives the enumerator's spelling, not the regim name that CreateRegimLayout puts into a layout.
// An unknown id gives an empty text and not null, so the result can be used directly as a string.
const char* BuiltInLayoutName(TBuiltInLayout id) {
    const TLayoutDef* def = FindDef(id);
    return def ? def->name : "";
}

// Lists the pictures that the tables refer to, relative to the start folder and without looking
// whether the files exist.
std::vector<std::string> BuiltInPicturePaths() {
    std::vector<std::string> paths;
    for (const TLayoutDef& d : kLayouts)
        for (const TLayoutPart& part : d.parts)
            for (const TKeyDescriptor& k : part.keys) {
                const std::string p = KeyPicturePath(k.picture);
                // Many keys share a picture, "anulate" for example, so a path is added at its
                // first use only. The linear search keeps the order of the tables, which a set
                // would lose.
                if (!p.empty() && std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(p);
            }
    return paths;
}

// Translates a regim number into a built-in layout. Some numbers leave the choice to the profile,
// so the same regim can show different keys in different installations. A number without a layout
// gives an empty optional, which CreateRegimLayout turns into null.
std::optional<TBuiltInLayout> LayoutOfRegim(int regim, const TLayoutProfile& profile) {
    using B = TBuiltInLayout;
    switch (regim) {
    case 1: return B::Exchange;
    case 2: return B::Start;
    case 3: return B::SmanPassword;
    case 4: return profile.StartCheckLayout();
    case 5: return profile.StepLayout();
    case 6: return profile.PayInfoLayout();
    case 7: return profile.PayLayout();
    case 11: return profile.ReportsLayout();
    case 12: return B::Documents;
    case 13: return B::Document;
    case 14: return B::DocumentReadOnly;
    // Four regims share one keyboard. The layouts built for them still get separate names, since
    // the name is looked up by regim number.
    case 16: case 17: case 65: case 66: return B::FiscalReports;
    case 18: return B::Digit;
    case 19: return profile.SpecReportsLayout();
    case 20: return B::LinkedGoods;
    case 21: return B::LinkedGoodsReject;
    case 22: return B::LinkedGoodsQuantity;
    // Here and in case 27 the variant depends directly on the profile's type number: type 1 gets
    // the fuel form here, type 4 the Oskel form there, and other types the base form.
    case 23: return profile.TypeId() == 1 ? B::SelectCodeFuel : B::SelectCode;
    case 24: return B::Exit;
    case 25: return B::KeyboardLock;
    case 26: return B::AskSman;
    case 27: return profile.TypeId() == 4 ? B::SelectCustomerOskel : B::SelectCustomer;
    // The numbers 28 to 31 belong to commands 58 to 61 of the switching keys; renumbering one side
    // breaks the change between the letter keyboards.
    case 28: return B::CharKeys;
    case 29: return B::CharKeysSmall;
    case 30: return B::CharKeysLatvian;
    case 31: return B::CharKeysLatvianSmall;
    case 32: return B::PointTicket;
    case 33: return B::SelectCustomerInCard;
    case 35: return B::Regim35;
    case 36: return B::FuelPay;
    case 37: return B::FuelPayStep;
    case 38: return B::FuelPayOrder;
    case 39: return B::FuelConfigFuelFrame;
    case 42: return B::Customer;
    case 43: return B::CustomerPayInfo;
    case 44: return B::Regim44;
    case 45: return B::Korekcija2;
    case 46: return B::Korekcija;
    case 47: return B::FormTank;
    case 48: return B::FuelRegim;
    case 49: return B::CustomerUpdate;
    case 50: return B::KorekcijaCustomer;
    case 51: return B::regException;
    case 52: return B::Korekcija3;
    case 53: return B::FuelPrice;
    case 54: return B::DayNight;
    case 55: return B::RegimSplit;
    case 56: return B::CurrRegim1;
    case 57: return B::CurrRegim2;
    case 58: return B::CurrRegim3;
    case 59: return B::FormPumpUtils;
    case 60: return B::SelectCodeMore;
    case 61: return B::DigitSmall;
    case 63: return B::FiscalReportFull;
    case 64: return B::FiscalReportShort;
    case 67: return B::CurrRate;
    case 68: return B::ReturnByNumber;
    case 69: return B::CorectionReturnApply;
    case 71: return B::BarcodeAdd;
    case 72: return B::DocumentMore;
    case 74: return B::KalvenWeight;
    case 76: return B::Tools;
    default: return std::nullopt;   // Prihod, Return, Invent, 70, 75 and the unnamed ids
    }
}

// Searches the table from its end, so that the last entry wins when an id occurs more than once.
// An id that is not in the table gives an empty name.
std::string TRegimLayouts::RegimLayoutName(int regim) const {
    for (auto it = RegimTable.rbegin(); it != RegimTable.rend(); ++it)
        if (it->Id == regim) return it->Name;
    return "";
}

// Builds a new layout at each call, so that captions, key states and the profile's choice are
// those of the moment. The caller owns it and must expect null for a regim without a built-in
// keyboard.
std::unique_ptr<TFuncLayout> TRegimLayouts::CreateRegimLayout(int regim) {
    const auto id = LayoutOfRegim(regim, state_.Profile());
    if (!id) return nullptr;
    // The name follows the regim and not the chosen variant: regim 4 gets the same name whether
    // the profile picks the base form or the fuel form.
    return BuildLayout(*id, RegimLayoutName(regim), state_);
}
