#ifndef TILLANT_ROLEWARD_H
#define TILLANT_ROLEWARD_H
/* Roleward: the cashiers' access rights, read from the encrypted rules file.
 * Texts are zero-terminated code page 1257. A returned text stays valid until
 * the next call that uses the same buffer: Value has its own, the enumeration
 * exports share one, GetErrorMessage has the third. */
#include "dll_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the rules file. Initialize, Validate and Value record their failure
 * as last error 1 with its text, and a success as 0. */
TILLANT_PLUGIN_EXPORT void Initialize(const char* rulesFile);
/* 1 when the "bool" operation is allowed for the role path; 0 when denied or on error. */
TILLANT_PLUGIN_EXPORT uint8_t Validate(const char* operation, const char* rolePath);
/* The upper-case value of a "string" operation for the role path; null on error. */
TILLANT_PLUGIN_EXPORT const char* Value(const char* operation, const char* rolePath);

/* Enumeration: operations by 0-based index, roles and overrides by 1-based
 * index; "" or 0 where nothing is found. They record no error. */
TILLANT_PLUGIN_EXPORT int32_t OperationCount(void);
TILLANT_PLUGIN_EXPORT const char* OperationName(int32_t index);
TILLANT_PLUGIN_EXPORT const char* OperationType(int32_t index);
TILLANT_PLUGIN_EXPORT const char* OperationValue(int32_t index);
TILLANT_PLUGIN_EXPORT int32_t RoleCount(const char* rolePath);
TILLANT_PLUGIN_EXPORT const char* RoleName(const char* rolePath, int32_t index);
TILLANT_PLUGIN_EXPORT int32_t RoleOperationCount(const char* rolePath);
TILLANT_PLUGIN_EXPORT const char* RoleOperationName(const char* rolePath, int32_t index);
TILLANT_PLUGIN_EXPORT const char* RoleOperationValue(const char* rolePath, int32_t index);

/* Edits, each saved to the rules file at once. They record last error 0, or
 * 1 with the text when no rules are loaded or the file cannot be written. */
TILLANT_PLUGIN_EXPORT int32_t AddOperation(const char* name, const char* type, const char* value);
TILLANT_PLUGIN_EXPORT void EditOperation(const char* name, const char* newName, const char* type, const char* value);
TILLANT_PLUGIN_EXPORT void DeleteOperation(const char* name);
TILLANT_PLUGIN_EXPORT void AddOpRole(const char* rolePath, const char* operation, const char* value);
TILLANT_PLUGIN_EXPORT void EditOpRole(const char* rolePath, const char* operation, const char* value);
TILLANT_PLUGIN_EXPORT void DeleteOpRole(const char* rolePath, const char* operation);
TILLANT_PLUGIN_EXPORT void AddRole(const char* parentPath, const char* name);
TILLANT_PLUGIN_EXPORT void EditRole(const char* rolePath, const char* newName);
TILLANT_PLUGIN_EXPORT void DeleteRole(const char* rolePath);

TILLANT_PLUGIN_EXPORT void Finalize(void);
TILLANT_PLUGIN_EXPORT int32_t GetLastError(void);
TILLANT_PLUGIN_EXPORT const char* GetErrorMessage(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
