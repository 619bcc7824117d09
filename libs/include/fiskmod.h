/* Exports of libfiskmod.so, the text-command interpreter for the USB fiscal
 * memory module. Plain C so that any caller can bind it with dlsym. */
#ifndef TILLANT_FISKMOD_H
#define TILLANT_FISKMOD_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define FISKMOD_EXPORT __attribute__((visibility("default")))
#else
#define FISKMOD_EXPORT
#endif

/* Runs one request line ("read_x", "write_x,BE..." or "ONLINE_...") and
 * writes the reply text into response, never more than responseSize bytes.
 * With echo not 0 the reply repeats the command name and carries "OK" or
 * "ERR,<code>,<text>". Returns 0 on success or the error code. */
FISKMOD_EXPORT int FiscalRunCmd(const char* request, char* response, int responseSize, int echo);

/* Sets the debug level (0 off, 1 progress and packets, 2 and more also raw
 * reports and acknowledgements) and the debug log file (NULL keeps the
 * current name). Returns the stored file name. */
FISKMOD_EXPORT const char* SetDebugLevel(int level, const char* logFileName);

typedef int (*FiscalRunCmdProc)(const char* request, char* response, int responseSize, int echo);
typedef const char* (*SetDebugLevelProc)(int level, const char* logFileName);

#ifdef __cplusplus
}
#endif

#endif
