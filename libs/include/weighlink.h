#ifndef TILLANT_WEIGHLINK_H
#define TILLANT_WEIGHLINK_H
/* Weighlink: scale plug-in for a CAS scale on a serial port. */
#include "dll_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "first,port,baud,writeTimeoutMs": up to four decimal integers. Port n is
 * COMn; 0 or none leaves the scale closed. Baud defaults to 9600 and the
 * write time-out to 1000 ms; values of 0 or less keep the defaults. */
TILLANT_PLUGIN_EXPORT void Initialize(const char* settings);
/* The 7-character weight text, or null on failure (see GetLastError). The
 * text stays valid until the next call. */
TILLANT_PLUGIN_EXPORT const char* GetWeight(void);
/* 0 "Ok", 1 "Not initialized.", 2 "Device error." for the last GetWeight. */
TILLANT_PLUGIN_EXPORT int32_t GetLastError(void);
TILLANT_PLUGIN_EXPORT const char* GetErrorMessage(int32_t code); /* null for other codes */

#ifdef __cplusplus
}
#endif

#endif
