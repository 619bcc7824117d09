#ifndef TILLANT_PREFIXSCAN_H
#define TILLANT_PREFIXSCAN_H
/* Prefixscan: barcode parser plug-in that strips a configured prefix, or the
 * leading characters that are not digits, from a scanned text. */
#include "dll_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An empty text keeps the prefix; any other text becomes the prefix. */
TILLANT_PLUGIN_EXPORT void Initialize(const char* prefix);
TILLANT_PLUGIN_EXPORT void Parse(const char* text, BarcodeParseResult* result);
TILLANT_PLUGIN_EXPORT int32_t GetLastError(void);              /* always 0 */
TILLANT_PLUGIN_EXPORT const char* GetErrorMessage(int32_t code); /* always null */

#ifdef __cplusplus
}
#endif

#endif
