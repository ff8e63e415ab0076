// Types of wyx-trend: the WYX Trend indicator computed by the library's own core in WebAssembly.

/** The result columns, in the order of the record's result slots. */
export type Output =
    | 'momentum' | 'same_bar' | 'strength' | 'low_momentum' | 'close_momentum'
    | 'momentum_average' | 'normalised_momentum' | 'level' | 'colour' | 'strength_unlimited'
    | 'run_count' | 'direction' | 'level_percent';

/** The indicator's version, as the library reports it ("1.2a"). */
export const VERSION: string;
/** The result columns, in slot order. */
export const OUTPUTS: readonly Output[];
/** Every name of every bar type (the shown one first) with its code. */
export const BAR_TYPES: Readonly<Record<string, number>>;

/** One parameter of the library's table. */
export interface ParameterInfo {
    readonly name: string;
    readonly slot: number;
    readonly kind: 'integer' | 'float' | 'flag' | 'colour' | 'bar_type';
    /** What is sent when the caller names no value: a number, a flag, "#RRGGBB" or a bar type name. */
    readonly default: number | boolean | string;
    /** Values below are raised to it by the library; null for no limit. */
    readonly minimum: number | null;
    /** Values at or below are replaced by unsetValue by the library; null when none. */
    readonly unsetAtOrBelow: number | null;
    readonly unsetValue: number | null;
    readonly help: string;
}

export const PARAMETERS: Readonly<Record<
    'window' | 'smoothing' | 'weight_curve' | 'sensitivity' | 'close_weight' | 'up_colour' |
    'neutral_colour' | 'down_colour' | 'bar_type' | 'interval' | 'quiet', ParameterInfo>>;

/** A colour: "#RRGGBB" or the platform's 24-bit value (red in the low byte). */
export type Colour = string | number;

/** The indicator's parameters; snake_case as in PARAMETERS or camelCase. */
export interface Parameters {
    window?: number;
    smoothing?: number;
    weight_curve?: number;
    weightCurve?: number;
    sensitivity?: number;
    close_weight?: number;
    closeWeight?: number;
    up_colour?: Colour;
    upColour?: Colour;
    neutral_colour?: Colour;
    neutralColour?: Colour;
    down_colour?: Colour;
    downColour?: Colour;
    /** A name of BAR_TYPES or a code. */
    bar_type?: string | number;
    barType?: string | number;
    interval?: number;
    quiet?: boolean;
    /** The instrument's symbol, part of the series key; "SERIES" unless given. */
    symbol?: string;
}

/** A date: a Date or milliseconds since 1970 (their UTC fields), or an ISO 8601 text (its wall-clock fields). */
export type BarDate = Date | number | string;

type Numbers = ArrayLike<number>;

/** The bars of compute(), one entry per bar in each array. */
export interface Bars {
    open: Numbers;
    high: Numbers;
    low: Numbers;
    close: Numbers;
    /** 0 for every bar when missing. */
    volume?: Numbers;
    /** Without `times`: BarDate values; with `times`: YYYYMMDD numbers. Optional: dates change no result. */
    dates?: ArrayLike<BarDate>;
    /** HHMMSS numbers beside YYYYMMDD dates. */
    times?: Numbers;
}

/** The results of compute(): one Float32Array per output, NaN where a bar has no result. */
export type Results = Record<Output, Float32Array>;

/** The results of one call: numbers, the colour as the platform's 24-bit value. */
export type CallResults = Record<Output, number>;

/** A failure the library reported, with its message and result code (-101, -102, -104). */
export class WyxError extends Error {
    readonly code: number;
    /** compute(): the bar (from 1) whose call failed. */
    readonly bar?: number;
}

/** The indicator over a whole history, one call per bar as the platform makes them. */
export function compute(bars: Bars, parameters?: Parameters): Results;

/** One bar of Indicator.update. */
export interface Bar {
    date?: BarDate;
    /** HHMMSS, with date as a YYYYMMDD number. */
    time?: number;
    open: number;
    high: number;
    low: number;
    close: number;
    volume?: number;
}

export interface UpdateOptions {
    /** Sends the newest bar again as it forms. */
    sameBar?: boolean;
    /** The platform's bar number instead of the next one; a lower one starts the series over. */
    barNumber?: number;
}

/** The indicator one call at a time; holds its series until dispose(). */
export class Indicator {
    constructor(parameters?: Parameters);
    readonly barNumber: number;
    readonly disposed: boolean;
    /** The results, null while the series has too little history; throws a WyxError on failure. */
    update(bar: Bar, options?: UpdateOptions): CallResults | null;
    dispose(): void;
}

/** "#RRGGBB" of the platform's colour value. */
export function colourHex(value: number): string;
/** The platform's colour value of "#RRGGBB". */
export function colourValue(text: string): number;
/** The series alive in the module: those of Indicators not yet released. */
export function liveSeries(): number;
/** For tests: grants the next `granted` allocations of the core, then fails every one; negative lifts the limit. */
export function limitAllocations(granted: number): void;
