/* The bar-system library ("Barman.dll"): one export, Get, that hands over
 * the goods the bar system has for the stock document screen. The request
 * record keeps the field order and meaning of the 32-bit original in one
 * 64-bit layout of ours. */
#ifndef TILLANT_BARMAN_H
#define TILLANT_BARMAN_H
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BARMAN_EXPORT __attribute__((visibility("default")))

/* The only command the program sends: "give me your goods". */
enum { BARMAN_COMMAND_GET = 2 };

typedef struct BarmanRequestBlock {
    int32_t Command; /* always BARMAN_COMMAND_GET */
    int32_t Result;  /* 1 before the call; the library's result code, 0 = success */
    /* The library's reply buffer, which stays the library's and readable
     * until the next call: zero-terminated code page 1257 strings, goods
     * text and quantity in turn. */
    const char* Reply;
} BarmanRequestBlock;

#ifdef __cplusplus
static_assert(sizeof(BarmanRequestBlock) == 16, "BarmanRequestBlock layout");
static_assert(offsetof(BarmanRequestBlock, Command) == 0, "BarmanRequestBlock layout");
static_assert(offsetof(BarmanRequestBlock, Result) == 4, "BarmanRequestBlock layout");
static_assert(offsetof(BarmanRequestBlock, Reply) == 8, "BarmanRequestBlock layout");
#endif

/* Returns the number of bytes of the reply, terminators included. The
 * window is the program's main window (unused on this system). */
typedef int32_t (*BarmanGetFn)(BarmanRequestBlock* request, void* window);

#ifdef __cplusplus
}
#endif

#endif
