/*
 * Forwards one flag unchanged to three separate switches, so one call sets them all alike.
 */
#include "trend/reference_paths.h"

#include "numeric/calc_stack.h"
#include "text/txt.h"
#include "trend/trend_engine.h"

void UseReferencePaths(bool reference) {
    UseLiteralMovingAverage(reference);
    UseHeapScratchForEveryFormat(reference);
    UseStraightforwardTrendCall(reference);
}
