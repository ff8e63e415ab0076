/* qen_wyx.h: the public interface of the WYX Trend library (libqen_wyx.so, QEN_WYX.dll).
 *
 * Usable from C (C99 or later) and C++. It declares the four exported entries and the layout of
 * the parameter and result vector of QEN_WY: which slot carries what, as named constants.
 *
 * The vector is an array of 8-byte slots; slot i starts at byte 8 * i and carries one 32-bit
 * float in its first four bytes (the other four are padding, never read nor written). Slots 0
 * to 49 are inputs, 50 to 69 outputs. Integers (dates, bar numbers, colours) travel as floats and
 * are truncated toward zero where an integer is meant.
 *
 * The library keeps the state of every series (symbol and parameters) between calls, in the
 * calling process, without locks: calls of the entries must not overlap.
 */
#ifndef QEN_WYX_H
#define QEN_WYX_H

#include <stdint.h>

#define QEN_WYX_VERSION_MAJOR 1
#define QEN_WYX_VERSION_MINOR 2
/* The version the library writes into its log's start and reload lines. */
#define QEN_WYX_VERSION_TEXT "1.2a"

#ifdef __cplusplus
extern "C" {
#endif

/* One slot of the vector. */
typedef struct QenWyxSlot {
    float value;
    uint32_t padding; /* never read nor written by the library */
} QenWyxSlot;

enum {
    QEN_WYX_SLOT_BYTES = 8,
    /* Slots QEN_WY reads or writes are 0 to 62: a caller supplies at least this many. */
    QEN_WYX_MIN_SLOTS = 63,
    /* Slots the platform's adapter allocates; a convenient size for a caller's vector. */
    QEN_WYX_VECTOR_SLOTS = 190,
    QEN_WYX_FIRST_OUTPUT_SLOT = 50,
    QEN_WYX_OUTPUT_SLOTS = 20
};

/* What each slot carries. Inputs: */
enum QenWyxSlotIndex {
    QEN_WYX_SLOT_DATE = 0,           /* (year - 1900) * 10000 + month * 100 + day */
    QEN_WYX_SLOT_TIME = 1,           /* HHMM; seconds are always 0 */
    QEN_WYX_SLOT_OPEN = 2,
    QEN_WYX_SLOT_HIGH = 3,           /* the high, low and close drive the momenta */
    QEN_WYX_SLOT_LOW = 4,
    QEN_WYX_SLOT_CLOSE = 5,
    QEN_WYX_SLOT_VALUE5 = 6,         /* stored with the bar, used by nothing (volume, say) */
    QEN_WYX_SLOT_BAR_NUMBER = 7,     /* positive, rising by bar; the same again while it forms */
    QEN_WYX_SLOT_INTERVAL = 8,       /* ticks or minutes per bar, part of the bar type's name */
    QEN_WYX_SLOT_BAR_TYPE = 9,       /* QEN_WYX_BAR_* below */
    QEN_WYX_SLOT_WINDOW = 11,        /* window length N; below 3 counts as 3 */
    QEN_WYX_SLOT_SMOOTHING = 12,     /* 2 or more: exponential smoothing over that many bars */
    QEN_WYX_SLOT_QUIET = 13,         /* above 0: no start and reload lines in the log */
    QEN_WYX_SLOT_WEIGHT_CURVE = 14,  /* 0 linear window weights, above 0 flatter, below steeper */
    QEN_WYX_SLOT_SENSITIVITY = 15,   /* 0 or less counts as 50, above 0 and below 20 as 20 */
    QEN_WYX_SLOT_UP_COLOUR = 17,     /* 24-bit colours, channel 0 in bits 0 to 7 */
    QEN_WYX_SLOT_NEUTRAL_COLOUR = 18,
    QEN_WYX_SLOT_DOWN_COLOUR = 19,
    QEN_WYX_SLOT_CLOSE_WEIGHT = 20,  /* percent; the close momentum's weight beside high and low */
    /* Outputs, written only when QEN_WY returns the bar number: */
    QEN_WYX_SLOT_MOMENTUM = 50,      /* the combined momentum fMom */
    QEN_WYX_SLOT_SAME_BAR = 51,      /* 1 when the newest bar was updated in place, else 0 */
    QEN_WYX_SLOT_STRENGTH = 52,      /* t limited to -10..10, never strictly between -1 and 1 */
    QEN_WYX_SLOT_SUM_LOW = 53,       /* the low momentum sum before smoothing */
    QEN_WYX_SLOT_SUM_CLOSE = 54,     /* the close momentum sum before smoothing */
    QEN_WYX_SLOT_MEAN_MAGNITUDE = 55, /* MomAvgAll: mean |fMom| over up to 10000 bars */
    QEN_WYX_SLOT_NORMALISED = 56,    /* fMom * 100 / MomAvgAll */
    QEN_WYX_SLOT_LEVEL = 57,         /* integer level, -10 to 10 */
    QEN_WYX_SLOT_BAR_COLOUR = 58,    /* the bar's colour, blended from neutral */
    QEN_WYX_SLOT_T = 59,             /* normalised momentum / sensitivity, without limits */
    QEN_WYX_SLOT_RUN_COUNT = 60,     /* calls in a row whose level had the same sign */
    QEN_WYX_SLOT_DIRECTION = 61,     /* -1, 0 or 1 */
    QEN_WYX_SLOT_PERCENT = 62        /* level * 10: the share of the colour blend, signed */
};

/* Bar type codes of QEN_WYX_SLOT_BAR_TYPE; any other code is refused with -101. */
enum QenWyxBarType {
    QEN_WYX_BAR_TICK = 0,
    QEN_WYX_BAR_INTRADAY = 1,
    QEN_WYX_BAR_DAILY = 2,
    QEN_WYX_BAR_WEEKLY = 3,
    QEN_WYX_BAR_MONTHLY = 4,
    QEN_WYX_BAR_POINT_AND_FIGURE = 5,
    QEN_WYX_BAR_KASE = 9,
    QEN_WYX_BAR_LINE_BREAK = 10,
    QEN_WYX_BAR_MOMENTUM = 11,
    QEN_WYX_BAR_RANGE = 12
};

/* Results of QEN_WY besides the bar number. */
#define QEN_WYX_NO_RESULT_YET 0.0f          /* fewer than N + 1 usable bars so far */
#define QEN_WYX_ERROR_BAR_TYPE (-101.0f)    /* the bar type has no name */
#define QEN_WYX_ERROR_SERIES (-102.0f)      /* no series could be found or created */
#define QEN_WYX_ERROR_INTERNAL (-104.0f)    /* a step failed (for lack of memory, say) */

/* Room for the error text of a call whose symbol has n characters: the longest message holds
 * the symbol twice (once in the series key). */
#define QEN_WYX_ERROR_TEXT_SIZE(n) (2 * (n) + 256)

/* The host platform's scripting context; only the platform itself supplies one. */
typedef struct IQenContext IQenContext;

/* The trend update for one bar of the series named by symbol and the vector's parameters.
 * vector: at least QEN_WYX_MIN_SLOTS slots, inputs filled. errorText: receives a zero-terminated
 * message when the call fails (QEN_WYX_ERROR_TEXT_SIZE bytes suffice), untouched otherwise.
 * Returns the bar number with outputs written; QEN_WYX_NO_RESULT_YET (bar stored, no output);
 * or a QEN_WYX_ERROR_* value (no output). */
float QEN_WY(const char* symbol, QenWyxSlot* vector, char* errorText);

/* The same update on the platform's context and its script array "arrVal" (inputs in elements
 * 0 to 49, outputs written to 50 to 69). Returns the bar number, 0, or a negative error code. */
int QEN_WY64(const char* symbol, char* errorText, IQenContext* context);

/* Diagnostics: shows "Received: <text>" in a message box (standard error on Linux). Returns 0. */
int QEN_Test1(const char* text);
/* values holds four floats: shows text, values[0] and values[1]; sets values[2] and values[3] to
 * 20.01 and 21.18 and rewrites caption as "New Text Received: ..." (room for the whole message:
 * 2 * strlen(caption) + strlen(text) + 200 bytes suffice for ordinary values). Returns 0. */
int QEN_Test2(const char* text, float* values, char* caption);

#ifdef __cplusplus
}
#endif

#endif /* QEN_WYX_H */
