/* The prepaid card processing library (CVPModule). Requests run
 * asynchronously: MakeReservation and CommitReservation start one and answer
 * 0 when it started; when it has finished, the library calls the request's
 * completion callback, from any thread, with the request's callback
 * argument, and GetProcessResult then tells how it went. */
#ifndef TILLANT_CVPMODULE_H
#define TILLANT_CVPMODULE_H
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CVPMODULE_EXPORT __attribute__((visibility("default")))

enum {
    PAYCARD_FIRST_CODE_SIZE = 10,
    PAYCARD_SECOND_CODE_SIZE = 20,
    PAYCARD_LIBRARY_AREA_SIZE = 98,
    PAYCARD_RESULT_TEXT_SIZE = 16,
    PAYCARD_REPLY_SIZE = 32765
};

typedef void (*PayCardCompletionFn)(void* argument);

/* The request record; the caller allocates it and keeps it alive until the
 * request has finished. Field order and meaning are the original 32-bit
 * record's; pointers are 64-bit here. */
typedef struct PayCardRequest {
    char firstCode[PAYCARD_FIRST_CODE_SIZE];    /* the cashier's code, not terminated when full */
    char secondCode[PAYCARD_SECOND_CODE_SIZE];  /* the card's barcode, not terminated when full */
    char library[PAYCARD_LIBRARY_AREA_SIZE];    /* filled by the library */
    char resultText[PAYCARD_RESULT_TEXT_SIZE];  /* written by the library: the card's amount */
    char* reply;                                /* null for a reservation; for a commit a buffer of
                                                   PAYCARD_REPLY_SIZE bytes for the reply text */
    int32_t reserved;                           /* set by neither side */
    PayCardCompletionFn completion;
    void* completionArgument;
} PayCardRequest;

typedef uint8_t (*CvpInicializeFn)(int32_t terminalId, const char* text, const char* server, int32_t timeout,
                                   int32_t printerWidth, int32_t log);
typedef int32_t (*CvpGetProcessStatusFn)(void);
typedef int32_t (*CvpGetProcessResultFn)(void);
typedef const char* (*CvpGetResultDescriptionFn)(int32_t code);
typedef int32_t (*CvpMakeReservationFn)(PayCardRequest* request);
typedef int32_t (*CvpCommitReservationFn)(PayCardRequest* request);
typedef void (*CvpCancelCurCmdFn)(void);

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(PayCardRequest) == 176);
static_assert(offsetof(PayCardRequest, firstCode) == 0);
static_assert(offsetof(PayCardRequest, secondCode) == 10);
static_assert(offsetof(PayCardRequest, library) == 30);
static_assert(offsetof(PayCardRequest, resultText) == 128);
static_assert(offsetof(PayCardRequest, reply) == 144);
static_assert(offsetof(PayCardRequest, reserved) == 152);
static_assert(offsetof(PayCardRequest, completion) == 160);
static_assert(offsetof(PayCardRequest, completionArgument) == 168);
#endif

#endif
