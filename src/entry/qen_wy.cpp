// QEN_WY: the trend update on a parameter and result vector.
#include "entry/entries.h"
#include "platform/float_environment.h"
#include "trend/trend_vector.h"
#include "trend/trend_engine.h"

QEN_EXPORT float QEN_WY(const char* symbol, TrendVector* vector, char* errorText) {
    platform::FloatEnvironmentGuard environment;
    return RunTrendUpdate(symbol, vector, errorText);
}
