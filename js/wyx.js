// The JavaScript side of wyx-trend over an instance of its WebAssembly core: bindCore(core) gives
// the package's API (index.js binds it to the module it loads; the replay tool's HTML chart
// inlines this file beside the module and binds it there).
//
// The core's memory holds the series: compute() releases its series before it returns; an
// Indicator holds one until dispose() (or, as a fallback, until it is garbage collected).

/** The package's API over core, an instance of the module lib/wyx_core.mjs. */
export function bindCore(core) {
    const tables = JSON.parse(core.UTF8ToString(core._wyx_tables()));

    /** The indicator's version, as the library reports it. */
    const VERSION = tables.version;

    /** The result columns, in the order of the record's result slots. */
    const OUTPUTS = Object.freeze(tables.results.map((row) => row.column));

    /** Every name of every bar type (the shown one first) with its code. */
    const BAR_TYPES = Object.freeze(Object.fromEntries(
        tables.barTypes.flatMap((type) => type.names.map((name) => [name, type.code]))));

    /** The parameters by name: slot, kind, default, the library's limits and help text. */
    const PARAMETERS = Object.freeze(Object.fromEntries(tables.parameters.map((row) => [
        row.name, Object.freeze({...row, default: defaultOf(row)})])));

    const PARAMETER_ROWS = tables.parameters;
    const RESULT_COUNT = core._wyx_result_count();
    // The parameters by their JavaScript spelling too: weightCurve for weight_curve.
    const PARAMETER_OF_KEY = new Map(PARAMETER_ROWS.flatMap((row) => [
        [row.name, row], [row.name.replace(/_([a-z])/g, (_, c) => c.toUpperCase()), row]]));
    const DEFAULT_SYMBOL = 'SERIES';

    /** A failure the library reported: its message, and its result code in `code`. */
    class WyxError extends Error {
        constructor(message, code) {
            super(message);
            this.name = 'WyxError';
            this.code = code;
        }
    }

    // The value a caller sees as the default: a bar type by its shown name, a colour as "#RRGGBB".
    function defaultOf(row) {
        if (row.kind === 'bar_type') {
            const type = tables.barTypes.find((t) => t.code === row.default);
            return type ? type.names[0] : row.default;
        }
        if (row.kind === 'colour') return colourHex(row.default);
        if (row.kind === 'flag') return row.default > 0;
        return row.default;
    }

    /** "#RRGGBB" of the platform's colour value (red in the low byte), as a colour slot holds it. */
    function colourHex(value) {
        const v = !(value > 0) ? 0 : value >= 0xFFFFFF ? 0xFFFFFF : Math.trunc(value);
        const hex = (channel) => channel.toString(16).toUpperCase().padStart(2, '0');
        return `#${hex(v & 0xFF)}${hex((v >> 8) & 0xFF)}${hex((v >> 16) & 0xFF)}`;
    }

    /** The platform's colour value of "#RRGGBB" (or "RRGGBB", "0xRRGGBB"). */
    function colourValue(text) {
        const match = /^(?:#|0x)?([0-9a-f]{6})$/i.exec(String(text).trim());
        if (!match) throw new TypeError(`a colour is "#RRGGBB", not ${JSON.stringify(text)}`);
        const rgb = parseInt(match[1], 16);
        return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    }

    // The number that parameter row sends for value.
    function parameterValue(row, value) {
        const fail = (what) => {
            throw new RangeError(`${row.name} must be ${what}, not ${JSON.stringify(value)}`);
        };
        switch (row.kind) {
            case 'integer':
                if (!Number.isInteger(value) || Math.abs(value) > 2147483647) fail('a whole number');
                return value;
            case 'float':
                if (typeof value !== 'number' || !Number.isFinite(value)) fail('a finite number');
                return value;
            case 'flag':
                if (typeof value === 'boolean') return value ? 1 : 0;
                if (value !== 0 && value !== 1) fail('true or false');
                return value;
            case 'colour':
                if (typeof value === 'string') return colourValue(value);
                if (!Number.isInteger(value) || value < 0 || value > 0xFFFFFF) fail('"#RRGGBB" or a 24-bit colour value');
                return value;
            case 'bar_type': {
                if (typeof value === 'string') {
                    const code = BAR_TYPES[value.trim().toLowerCase()];
                    if (code === undefined) fail(`one of ${Object.keys(BAR_TYPES).join(', ')}`);
                    return code;
                }
                if (!tables.barTypes.some((t) => t.code === value)) fail('a bar type name or code');
                return value;
            }
            default:
                return value;
        }
    }

    // The parameters as the core takes them: one number per row of the table, and the symbol.
    function resolveParameters(parameters) {
        if (parameters === null || typeof parameters !== 'object') {
            throw new TypeError('the parameters are an object of name: value');
        }
        const values = PARAMETER_ROWS.map((row) => row.default);
        let symbol = DEFAULT_SYMBOL;
        for (const [key, value] of Object.entries(parameters)) {
            if (value === undefined) continue;
            if (key === 'symbol') {
                symbol = String(value);
                continue;
            }
            const row = PARAMETER_OF_KEY.get(key);
            if (!row) {
                throw new TypeError(`no parameter ${key} (parameters: symbol, ${PARAMETER_ROWS.map((r) => r.name).join(', ')})`);
            }
            values[PARAMETER_ROWS.indexOf(row)] = parameterValue(row, value);
        }
        return {values, symbol};
    }

    // --- Memory of the module -----------------------------------------------------------------

    // Bytes from the module's heap; a RangeError when it has none to give.
    function allocate(bytes) {
        const pointer = core._malloc(Math.max(bytes, 1));
        if (pointer === 0) throw new RangeError(`out of memory: ${bytes} bytes could not be had`);
        return pointer;
    }

    // The zero-terminated UTF-8 text at a new block of the heap.
    function allocateText(text) {
        const bytes = new TextEncoder().encode(text);
        const pointer = allocate(bytes.length + 1);
        core.HEAPU8.set(bytes, pointer);
        core.HEAPU8[pointer + bytes.length] = 0;
        return pointer;
    }

    // A series of the core for resolved parameters; released with core._wyx_series_delete.
    function newSeries({values, symbol}) {
        const block = allocate(8 * values.length);
        let text = 0;
        try {
            core.HEAPF64.set(values, block / 8);
            text = allocateText(symbol);
            const series = core._wyx_series_new(block, text);
            if (series === 0) throw new WyxError('out of memory: no series could be made', -104);
            return series;
        } finally {
            core._free(block);
            if (text !== 0) core._free(text);
        }
    }

    function seriesError(series) {
        return core.UTF8ToString(core._wyx_series_error(series));
    }

    // --- Dates --------------------------------------------------------------------------------

    const STAMP_TEXT = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?/;

    // [YYYYMMDD, HHMMSS] of one date: a Date or milliseconds since 1970 (their UTC fields), or an
    // ISO 8601 text (its wall-clock fields as written).
    function calendarOf(date) {
        if (typeof date === 'string') {
            const m = STAMP_TEXT.exec(date.trim());
            if (m) {
                return [Number(m[1]) * 10000 + Number(m[2]) * 100 + Number(m[3]),
                    Number(m[4] ?? 0) * 10000 + Number(m[5] ?? 0) * 100 + Number(m[6] ?? 0)];
            }
            date = Date.parse(date);
        }
        const stamp = date instanceof Date ? date.getTime() : date;
        if (typeof stamp !== 'number' || !Number.isFinite(stamp)) {
            throw new TypeError(`a date is a Date, milliseconds since 1970 or an ISO 8601 text, not ${String(date)}`);
        }
        const d = new Date(stamp);
        return [d.getUTCFullYear() * 10000 + (d.getUTCMonth() + 1) * 100 + d.getUTCDate(),
            d.getUTCHours() * 10000 + d.getUTCMinutes() * 100 + d.getUTCSeconds()];
    }

    // Fills dates and times (Int32Array views) from the bars' dates: with `times`, the dates are
    // YYYYMMDD numbers and the times HHMMSS; without dates, both stay 0.
    function fillCalendar(bars, n, dates, times) {
        if (bars.dates == null) return;
        if (bars.times != null) {
            dates.set(bars.dates);
            times.set(bars.times);
            return;
        }
        for (let i = 0; i < n; ++i) [dates[i], times[i]] = calendarOf(bars.dates[i]);
    }

    // --- compute ------------------------------------------------------------------------------

    const PRICE_FIELDS = ['open', 'high', 'low', 'close'];

    // The number of bars, checked alike in every column given.
    function barCount(bars) {
        if (bars === null || typeof bars !== 'object') {
            throw new TypeError('compute() takes {open, high, low, close, volume, dates} arrays');
        }
        for (const field of PRICE_FIELDS) {
            if (bars[field] == null || typeof bars[field].length !== 'number') {
                throw new TypeError(`the bars have no ${field} array`);
            }
        }
        const n = bars.close.length;
        for (const field of [...PRICE_FIELDS, 'volume', 'dates', 'times']) {
            if (bars[field] != null && bars[field].length !== n) {
                throw new RangeError(`the ${field} array holds ${bars[field].length} values, the close array ${n}`);
            }
        }
        if (bars.times != null && bars.dates == null) throw new TypeError('times are given without dates');
        if (n > 16777216) throw new RangeError('more bars than bar numbers a float carries exactly (16777216)');
        return n;
    }

    /**
     * The indicator over a whole history, one call per bar as the platform makes them: bar i goes
     * with bar number i + 1, each price rounded once to the nearest float. Returns the result
     * columns (OUTPUTS) as Float32Arrays, NaN where a bar has no result (not enough history yet).
     * Throws a WyxError with the library's message (and `code`, `bar`) when a call fails.
     */
    function compute(bars, parameters = {}) {
        const n = barCount(bars);
        const series = newSeries(resolveParameters(parameters));
        // Inputs (dates, times, five prices), then the result columns and each call's code.
        const columns = 7 + RESULT_COUNT + 1;
        let block = 0;
        try {
            block = allocate(4 * columns * n);
            const at = (column) => block + 4 * column * n;
            const f32 = (column) => new Float32Array(core.HEAPU8.buffer, at(column), n);
            fillCalendar(bars, n, new Int32Array(core.HEAPU8.buffer, at(0), n), new Int32Array(core.HEAPU8.buffer, at(1), n));
            PRICE_FIELDS.forEach((field, k) => f32(2 + k).set(bars[field]));
            if (bars.volume != null) f32(6).set(bars.volume); else f32(6).fill(0);
            const failed = core._wyx_series_compute(series, n, at(0), at(1), at(2), at(3), at(4), at(5), at(6),
                at(7), at(7 + RESULT_COUNT));
            if (failed >= 0) {
                const code = f32(7 + RESULT_COUNT)[failed];
                const error = new WyxError(`bar ${failed + 1}: ${seriesError(series)}`, code);
                error.bar = failed + 1;
                throw error;
            }
            const results = {};
            OUTPUTS.forEach((name, c) => { results[name] = f32(7 + c).slice(); });
            return results;
        } finally {
            if (block !== 0) core._free(block);
            core._wyx_series_delete(series);
        }
    }

    // --- Indicator ----------------------------------------------------------------------------

    // One call's prices in, its result slots out; the module runs one call at a time.
    const callBlock = allocate(4 * (5 + RESULT_COUNT));
    const callPrices = () => new Float32Array(core.HEAPU8.buffer, callBlock, 5);
    const callResults = () => new Float32Array(core.HEAPU8.buffer, callBlock + 20, RESULT_COUNT);

    // The series of an Indicator that was dropped without dispose().
    const unreleased = typeof FinalizationRegistry === 'function'
        ? new FinalizationRegistry((series) => core._wyx_series_delete(series))
        : null;

    function requirePrice(bar, field) {
        const value = bar[field];
        if (typeof value !== 'number') throw new TypeError(`the bar has no ${field} number`);
        return value;
    }

    /**
     * The indicator one call at a time, as the platform calls it: each new bar, and the newest bar
     * again while it forms ({sameBar: true}). Holds its series until dispose().
     */
    class Indicator {
        #series;
        #barNumber = 0;

        constructor(parameters = {}) {
            this.#series = newSeries(resolveParameters(parameters));
            unreleased?.register(this, this.#series, this);
        }

        /** The bar number of the newest bar sent (0 before the first). */
        get barNumber() { return this.#barNumber; }

        /** True once dispose() has released the series. */
        get disposed() { return this.#series === 0; }

        /**
         * One call. bar: {date, open, high, low, close, volume}, date as compute() takes one (or a
         * YYYYMMDD number with `time` as HHMMSS). sameBar sends the newest bar again as it forms;
         * barNumber sends the platform's own bar number instead of the next one (a lower number
         * starts the series over, as a reload of the chart does). Returns the results
         * (OUTPUTS as numbers), null while the series has too little history, and throws a WyxError
         * with the library's message when the call fails.
         */
        update(bar, {sameBar = false, barNumber} = {}) {
            if (this.#series === 0) throw new Error('the indicator is disposed');
            if (bar === null || typeof bar !== 'object') throw new TypeError('a bar is {date, open, high, low, close, volume}');
            let number = sameBar && this.#barNumber > 0 ? this.#barNumber : this.#barNumber + 1;
            if (barNumber !== undefined) {
                if (!Number.isInteger(barNumber) || barNumber < 1 || barNumber > 16777216) {
                    throw new RangeError(`barNumber must be a whole number from 1 to 16777216, not ${barNumber}`);
                }
                number = barNumber;
            } else if (number > 16777216) {
                throw new RangeError('more bars than bar numbers a float carries exactly (16777216)');
            }
            const [date, time] = bar.date == null ? [0, 0]
                : bar.time != null ? [bar.date, bar.time] : calendarOf(bar.date);
            const prices = callPrices();
            prices[0] = requirePrice(bar, 'open');
            prices[1] = requirePrice(bar, 'high');
            prices[2] = requirePrice(bar, 'low');
            prices[3] = requirePrice(bar, 'close');
            prices[4] = typeof bar.volume === 'number' ? bar.volume : 0;
            const code = core._wyx_series_update(this.#series, date, time, callBlock, number, callBlock + 20);
            if (code < 0) throw new WyxError(seriesError(this.#series), code);
            this.#barNumber = number;
            if (code === 0) return null;
            const slots = callResults();
            const results = {};
            OUTPUTS.forEach((name, i) => { results[name] = slots[i]; });
            return results;
        }

        /** Releases the series; the indicator takes no more calls. */
        dispose() {
            if (this.#series === 0) return;
            unreleased?.unregister(this);
            core._wyx_series_delete(this.#series);
            this.#series = 0;
        }
    }

    if (typeof Symbol.dispose === 'symbol') {
        Indicator.prototype[Symbol.dispose] = Indicator.prototype.dispose;
    }

    /** The series alive in the module: those of Indicators not yet released. */
    function liveSeries() {
        return core._wyx_live_series();
    }

    /**
     * For tests: grants the next `granted` allocations of the core, then fails every one, as a full
     * memory would; a negative count lifts the limit.
     */
    function limitAllocations(granted) {
        core._wyx_limit_allocations(granted);
    }

    return {
        VERSION, OUTPUTS, BAR_TYPES, PARAMETERS, WyxError, colourHex, colourValue, compute, Indicator,
        liveSeries, limitAllocations,
    };
}
