#ifndef TILLANT_DLL_PLUGIN_H
#define TILLANT_DLL_PLUGIN_H
/* The contract between the cash desk and its plug-in libraries (roles, scale,
 * barcode parser, point-ticket parser, external report). Every plug-in exports
 * Initialize, GetLastError and GetErrorMessage by these names, plus its own
 * operations. Texts are zero-terminated code page 1257; a text returned by a
 * plug-in lives in the plug-in and is copied by the caller at once. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TILLANT_PLUGIN_EXPORT __attribute__((visibility("default")))

/* Flags of BarcodeParseResult. */
enum {
    BARCODE_CODE_SET = 1,    /* code text holds a goods code */
    BARCODE_BARCODE_SET = 2, /* barcode text holds the barcode to look up */
    BARCODE_NUMBER_SET = 8   /* number holds the quantity the barcode carries */
};

enum { BARCODE_CODE_SIZE = 30, BARCODE_BARCODE_SIZE = 50 };

/* Filled by a barcode parser's Parse. The two buffers belong to the caller;
 * the parser writes into them and never replaces the pointers. The field
 * order is that of the original 32-bit record; pointers are 64-bit here. */
typedef struct BarcodeParseResult {
    int32_t flags;
    char* code;        /* BARCODE_CODE_SIZE bytes */
    char* barcode;     /* BARCODE_BARCODE_SIZE bytes */
    int32_t reserved;  /* used by neither side */
    float number;
} BarcodeParseResult;

/* The prepayment record a point-ticket parser writes into a 24-byte buffer;
 * a first byte of 0 means the scanned text is no ticket. */
typedef struct PointTicketRecord {
    char ticket[16];   /* zero-filled */
    int32_t payMode;
    float amount;
} PointTicketRecord;

/* Entry points, common and per operation. */
typedef void (*PluginInitializeFn)(const char* init);
typedef int32_t (*PluginGetLastErrorFn)(void);
typedef const char* (*PluginGetErrorMessageFn)(int32_t code);
typedef uint8_t (*RolesValidateFn)(const char* operation, const char* rolePath);
typedef const char* (*RolesValueFn)(const char* name, const char* rolePath);
typedef const char* (*ScaleGetWeightFn)(void);
typedef void (*BarcodeParseFn)(const char* text, BarcodeParseResult* result);
typedef void (*PointTicketParseFn)(const char* text, PointTicketRecord* record);
typedef void (*ExportJournalFn)(const char* path);

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(BarcodeParseResult) == 32);
static_assert(offsetof(BarcodeParseResult, flags) == 0);
static_assert(offsetof(BarcodeParseResult, code) == 8);
static_assert(offsetof(BarcodeParseResult, barcode) == 16);
static_assert(offsetof(BarcodeParseResult, reserved) == 24);
static_assert(offsetof(BarcodeParseResult, number) == 28);
static_assert(sizeof(PointTicketRecord) == 24);
static_assert(offsetof(PointTicketRecord, payMode) == 16);
static_assert(offsetof(PointTicketRecord, amount) == 20);
#endif

#endif
