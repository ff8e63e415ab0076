// The package around the core: its tables, parameters, errors and the memory of each series.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {Indicator, OUTPUTS, PARAMETERS, VERSION, WyxError, compute, limitAllocations, liveSeries} from '../index.js';
import {ROOT, SAMPLE, barsOf, readCsv} from './support.mjs';

const bars = barsOf(readCsv(SAMPLE).slice(0, 200));
const barAt = (i) => ({date: bars.dates[i], open: bars.open[i], high: bars.high[i], low: bars.low[i],
    close: bars.close[i], volume: bars.volume[i]});

test('the package version is the indicator version', () => {
    const manifest = JSON.parse(fs.readFileSync(path.join(ROOT, 'js/package.json'), 'utf8'));
    // npm wants three numbers: "1.2a" is published as "1.2.0-a".
    const [, major, minor, suffix] = /^(\d+)\.(\d+)([a-z]*)$/.exec(VERSION);
    assert.equal(manifest.version, `${major}.${minor}.0${suffix ? `-${suffix}` : ''}`);
});

test('the parameters come from the library table', () => {
    assert.deepEqual(Object.keys(PARAMETERS).slice(0, 5),
        ['window', 'smoothing', 'weight_curve', 'sensitivity', 'close_weight']);
    assert.equal(PARAMETERS.window.minimum, 3);
    assert.equal(PARAMETERS.sensitivity.unsetAtOrBelow, 0);
    assert.equal(PARAMETERS.sensitivity.unsetValue, 50);
    assert.equal(PARAMETERS.smoothing.minimum, null);
    assert.equal(PARAMETERS.bar_type.default, 'daily');
    assert.match(PARAMETERS.up_colour.default, /^#[0-9A-F]{6}$/);
    assert.equal(OUTPUTS.length, 13);
});

test('the same parameter spelt either way gives the same results', () => {
    const snake = compute(bars, {weight_curve: 2, close_weight: 60});
    const camel = compute(bars, {weightCurve: 2, closeWeight: 60});
    assert.deepEqual(camel, snake);
});

for (const [parameters, error] of [
    [{window: 2.5}, RangeError],
    [{windw: 20}, TypeError],
    [{sensitivity: NaN}, RangeError],
    [{bar_type: 'hourly'}, RangeError],
    [{up_colour: '#12345'}, TypeError],
]) {
    test(`parameters ${JSON.stringify(parameters)} are refused before any call`, () => {
        assert.throws(() => compute(bars, parameters), error);
        assert.throws(() => new Indicator(parameters), error);
    });
}

test('columns of different lengths are refused', () => {
    assert.throws(() => compute({...bars, low: bars.low.subarray(1)}), /low array holds 199 values/);
});

test('a failed allocation is the library error -104 wherever it comes, and the next series works', () => {
    // Every allocation of a computation refused in turn, until enough are granted for it to pass.
    let granted = 0;
    for (; granted < 1000; ++granted) {
        limitAllocations(granted);
        let error;
        try {
            compute(bars);
        } catch (caught) {
            error = caught;
        } finally {
            limitAllocations(-1);
        }
        if (error === undefined) break;
        assert.ok(error instanceof WyxError, `granted ${granted}: ${error}`);
        assert.equal(error.code, -104);
        // Without storage for the series itself no call is made.
        assert.match(error.message, granted === 0 ? /^out of memory: / : /^bar \d+: Internal Error \(\d+\)$/);
    }
    assert.ok(granted > 1 && granted < 1000, `a computation needs ${granted} allocations`);
    assert.equal(compute(bars).level.length, 200);
});

test('an Indicator whose call fails for memory throws -104 and goes on afterwards', () => {
    const indicator = new Indicator();
    indicator.update(barAt(0));
    limitAllocations(0);
    try {
        assert.throws(() => indicator.update(barAt(1)), (e) => e instanceof WyxError && e.code === -104);
    } finally {
        limitAllocations(-1);
    }
    assert.equal(indicator.barNumber, 1);
    indicator.dispose();
});

test('an Indicator answers null until it has history, then every output', () => {
    const indicator = new Indicator({window: 5});
    const answers = [0, 1, 2, 3, 4, 5, 6].map((i) => indicator.update(barAt(i)));
    assert.deepEqual(answers.slice(0, 5), [null, null, null, null, null]);
    assert.deepEqual(Object.keys(answers[5]), [...OUTPUTS]);
    const again = indicator.update({...barAt(6), close: bars.close[6] + 1}, {sameBar: true});
    assert.equal(indicator.barNumber, 7);
    assert.equal(again.same_bar, 1);
    indicator.dispose();
});

test('a disposed Indicator takes no calls', () => {
    const indicator = new Indicator();
    indicator.dispose();
    indicator.dispose();
    assert.equal(indicator.disposed, true);
    assert.throws(() => indicator.update(barAt(0)), /disposed/);
});

test('every series is released: by compute, by dispose, and by the collector for a dropped Indicator', () => {
    const before = liveSeries();
    compute(bars);
    assert.throws(() => compute(bars, {window: 1.5}));
    const kept = new Indicator();
    assert.equal(liveSeries(), before + 1);
    kept.dispose();
    assert.equal(liveSeries(), before);
    // Dropped without dispose(): the collector releases them (in a process that may ask it to run).
    const script = `
        import {Indicator, liveSeries} from ${JSON.stringify(new URL('../index.js', import.meta.url).href)};
        (() => { for (let i = 0; i < 50; ++i) new Indicator().update({open: 1, high: 2, low: 1, close: 2}); })();
        const made = liveSeries();
        for (let i = 0; i < 50 && liveSeries() > 0; ++i) {
            globalThis.gc();
            await new Promise((resolve) => setTimeout(resolve, 10));
        }
        console.log(made, liveSeries());`;
    const out = execFileSync(process.execPath, ['--expose-gc', '--input-type=module', '-e', script], {encoding: 'utf8'});
    assert.equal(out.trim(), '50 0');
});
