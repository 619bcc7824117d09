/* Exports of our stand-in for the online-server library that the fiscal
 * module library passes its "ONLINE_" requests to. */
#ifndef TILLANT_QUORLIB_H
#define TILLANT_QUORLIB_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUORLIB_EXPORT __attribute__((visibility("default")))

/* Asks the server for information; returns the number of the question. */
QUORLIB_EXPORT int ServerAskInfo(const char* first, const char* rest);
/* 1 when the answer to question `number` is ready, 0 while it is not. */
QUORLIB_EXPORT int ServerInfoReady(int number);
QUORLIB_EXPORT void ServerAbort(void);
QUORLIB_EXPORT void ServerSendInfo(const char* info);
QUORLIB_EXPORT void ServerSendData(void);

/* For tests: every call so far, one line each ("ServerAbort()",
 * "ServerAskInfo(a|b)" ...), and a reset of the stand-in's state. */
QUORLIB_EXPORT const char* QuorlibStandInCalls(void);
QUORLIB_EXPORT void QuorlibStandInReset(void);

#ifdef __cplusplus
}
#endif

#endif
