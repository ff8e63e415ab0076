/* A program outside the project, built against an installed copy of the library: it feeds 40
 * rising daily bars to QEN_WY through the public header and checks what comes back. Valid C and
 * C++, so that both languages are tried with the same code. Exit status 0 when all is well. */
#include <qen_wyx.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    QenWyxSlot vector[QEN_WYX_VECTOR_SLOTS];
    char error[QEN_WYX_ERROR_TEXT_SIZE(4)] = "";
    float result = 0.0f;
    int bar;
    for (bar = 1; bar <= 40; ++bar) {
        const float close = 100.0f + (float)bar;
        memset(vector, 0, sizeof vector);
        vector[QEN_WYX_SLOT_DATE].value = (float)(119 * 10000 + (bar <= 31 ? 100 + bar : 200 + bar - 31));
        vector[QEN_WYX_SLOT_OPEN].value = close - 0.5f;
        vector[QEN_WYX_SLOT_HIGH].value = close + 1.0f;
        vector[QEN_WYX_SLOT_LOW].value = close - 1.0f;
        vector[QEN_WYX_SLOT_CLOSE].value = close;
        vector[QEN_WYX_SLOT_BAR_NUMBER].value = (float)bar;
        vector[QEN_WYX_SLOT_BAR_TYPE].value = QEN_WYX_BAR_DAILY;
        vector[QEN_WYX_SLOT_WINDOW].value = 20.0f;
        vector[QEN_WYX_SLOT_SMOOTHING].value = 3.0f;
        vector[QEN_WYX_SLOT_SENSITIVITY].value = 25.0f;
        vector[QEN_WYX_SLOT_UP_COLOUR].value = (float)0x3AA000;
        vector[QEN_WYX_SLOT_NEUTRAL_COLOUR].value = (float)0x909090;
        vector[QEN_WYX_SLOT_DOWN_COLOUR].value = (float)0x2828E0;
        vector[QEN_WYX_SLOT_CLOSE_WEIGHT].value = 100.0f;
        result = QEN_WY("DEMO", vector, error);
        if (result < 0.0f) {
            fprintf(stderr, "bar %d: %g: %s\n", bar, (double)result, error);
            return 1;
        }
        if (bar <= 20 && result != QEN_WYX_NO_RESULT_YET) {
            fprintf(stderr, "bar %d gave %g during the warm-up\n", bar, (double)result);
            return 1;
        }
    }
    printf("bar %g: level %g, strength %g, direction %g, run %g, colour %06X\n", (double)result,
           (double)vector[QEN_WYX_SLOT_LEVEL].value, (double)vector[QEN_WYX_SLOT_STRENGTH].value,
           (double)vector[QEN_WYX_SLOT_DIRECTION].value, (double)vector[QEN_WYX_SLOT_RUN_COUNT].value,
           (unsigned)vector[QEN_WYX_SLOT_BAR_COLOUR].value);
    /* A steady rise: a positive level on every producing bar since the first. */
    return result == 40.0f && vector[QEN_WYX_SLOT_LEVEL].value > 1.0f &&
                   vector[QEN_WYX_SLOT_DIRECTION].value == 1.0f &&
                   vector[QEN_WYX_SLOT_RUN_COUNT].value == 20.0f
               ? 0
               : 1;
}
