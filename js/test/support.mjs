// What the tests share: the bundled samples, the stored expected results, the replay tool's
// results CSV read back, and the comparison of results bit for bit.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {OUTPUTS, colourHex} from '../index.js';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SAMPLE = path.join(ROOT, 'data/sample_daily.csv');
export const TICKS = path.join(ROOT, 'data/sample_ticks.csv');
export const EXPECTED = path.join(ROOT, 'tests/expected/sample_daily.csv');
// The replay tool, as the test stage builds it; the comparisons with a replay skip without it.
export const WYX = process.env.WYX ?? '';

// Rows of a CSV file as objects by header name (the files here quote nothing).
export function readCsv(file) {
    const [header, ...lines] = fs.readFileSync(file, 'utf8').trim().split(/\r?\n/);
    const names = header.split(',').map((name) => name.trim().toLowerCase());
    return lines.map((line) => Object.fromEntries(line.split(',').map((field, i) => [names[i], field])));
}

// The bars of a CSV of bars as compute() takes them.
export function barsOf(rows) {
    return {
        dates: rows.map((r) => r.date),
        open: Float64Array.from(rows, (r) => Number(r.open)),
        high: Float64Array.from(rows, (r) => Number(r.high)),
        low: Float64Array.from(rows, (r) => Number(r.low)),
        close: Float64Array.from(rows, (r) => Number(r.close)),
        volume: Float64Array.from(rows, (r) => Number(r.volume ?? 0)),
    };
}

// The results CSV of `wyx replay --record` with options on file: one row per call.
export function replay(file, options) {
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'wyx-js-'));
    try {
        const args = ['replay', ...(file ? [file] : []), '--record', '--no-chart', '-o', out, ...options];
        execFileSync(WYX, args, {stdio: ['ignore', 'ignore', 'pipe'],
            env: {...process.env, QEN_WYX_HOME: out}});
        const csv = fs.readdirSync(out).find((name) => name.endsWith('.csv'));
        return readCsv(path.join(out, csv));
    } finally {
        fs.rmSync(out, {recursive: true, force: true});
    }
}

// The stored text of a result as a value: the float a shortest round-trip text reads back as,
// "#RRGGBB" for the colour, null where the row has no result.
function storedValue(name, text) {
    if (text === '' || text === undefined) return null;
    return name === 'colour' ? text : Math.fround(Number(text));
}

function computedValue(name, value) {
    if (Number.isNaN(value)) return null;
    return name === 'colour' ? colourHex(value) : value;
}

// The cells of rows whose results differ from results(i, name), with what was expected there;
// every bit counts (-0 is not 0).
export function differences(rows, results) {
    const found = [];
    rows.forEach((row, i) => {
        for (const name of OUTPUTS) {
            const want = storedValue(name, row[name]);
            const got = computedValue(name, results(i, name));
            if (!Object.is(want, got)) found.push({row: i + 1, name, want, got});
        }
    });
    return found;
}

// Every call of a replay's rows sent to indicator as the tool sent it: the bar number of the
// row, the same bar again while the number repeats. Returns the results of each call.
export function sendCalls(indicator, rows) {
    let last = 0;
    return rows.map((row) => {
        const barNumber = Number(row.bar_number);
        const bar = {date: row.time ? `${row.date} ${row.time}` : row.date, open: Number(row.open), high: Number(row.high), low: Number(row.low),
            close: Number(row.close), volume: Number(row.volume)};
        const results = indicator.update(bar, {sameBar: barNumber === last, barNumber});
        last = barNumber;
        return results;
    });
}
