// The library's four exported entry points, with C linkage and undecorated names.
#pragma once

#include "platform/compiler.h"

struct TrendVector;
struct IQenContext;  // the host's scripting context (host_interfaces.h)

// The trend update on a parameter and result vector (at least 63 slots). Returns the bar number,
// 0.0 without enough history, -101.0, -102.0 or -104.0 on failure (message in errorText).
QEN_EXPORT float QEN_WY(const char* symbol, TrendVector* vector, char* errorText);
// The trend update on the host's context object and its array "arrVal". Returns the bar number,
// 0, or a negative error code (message in errorText).
QEN_EXPORT int QEN_WY64(const char* symbol, char* errorText, IQenContext* context);
// Shows "Received: <text>" in a message box. Returns 0.
QEN_EXPORT int QEN_Test1(const char* text);
// Echoes text and two floats, writes two known floats back and rewrites caption. Returns 0.
QEN_EXPORT int QEN_Test2(const char* text, float* values, char* caption);
