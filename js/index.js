// wyx-trend: the WYX Trend indicator in JavaScript, computed by the library's own core compiled
// to WebAssembly, so that every result is bit for bit the platform's.
import createWyxCore from './lib/wyx_core.mjs';
import {bindCore} from './wyx.js';

export const {
    VERSION, OUTPUTS, BAR_TYPES, PARAMETERS, WyxError, colourHex, colourValue, compute, Indicator,
    liveSeries, limitAllocations,
} = bindCore(await createWyxCore());
