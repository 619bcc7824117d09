#ifndef TILLANT_MASKSCAN_H
#define TILLANT_MASKSCAN_H
/* Maskscan: barcode parser plug-in that decodes a scanned text by the first
 * of a list of masks that fits it. */
#include "dll_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Comma-separated masks; empty pieces are dropped, the rest kept untrimmed. */
TILLANT_PLUGIN_EXPORT void Initialize(const char* masks);
TILLANT_PLUGIN_EXPORT void Parse(const char* text, BarcodeParseResult* result);
/* 1 when the last Parse failed, else 0. */
TILLANT_PLUGIN_EXPORT int32_t GetLastError(void);
/* "Error parse barcode." for any code but 0; null for 0. */
TILLANT_PLUGIN_EXPORT const char* GetErrorMessage(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
