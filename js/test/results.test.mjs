// compute() and Indicator against the stored expected results and against `wyx replay --record`,
// bit for bit: the bundled samples, other parameters, intrabar re-sends, a reload, ticks.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {Indicator, compute} from '../index.js';
import {EXPECTED, SAMPLE, TICKS, WYX, barsOf, differences, readCsv, replay, sendCalls} from './support.mjs';

const sample = readCsv(SAMPLE);
const expected = readCsv(EXPECTED);

test('compute gives the stored expected results of the bundled sample', () => {
    const results = compute(barsOf(sample));
    assert.deepEqual(differences(expected, (i, name) => results[name][i]), []);
});

test('an Indicator gives the stored expected results, bar by bar', () => {
    const indicator = new Indicator();
    const calls = sendCalls(indicator, expected);
    indicator.dispose();
    assert.deepEqual(differences(expected, (i, name) => calls[i]?.[name] ?? NaN), []);
});

const noReplay = WYX === '' && 'WYX names no replay tool';

// Parameters as the tool's options and as the package's.
const cases = [
    {options: [], parameters: {}},
    {options: ['--window', '7', '--smoothing', '1', '--sensitivity', '0', '--close-weight', '40'],
     parameters: {window: 7, smoothing: 1, sensitivity: 0, closeWeight: 40}},
    {options: ['--window', '45', '--weight-curve', '-3.5', '--sensitivity', '70.25'],
     parameters: {window: 45, weight_curve: -3.5, sensitivity: 70.25}},
    {options: ['--window', '2', '--weight-curve', '4', '--up-colour', '123456', '--bar-type', 'weekly'],
     parameters: {window: 2, weightCurve: 4, upColour: '#123456', barType: 'weekly'}},
];

for (const {options, parameters} of cases) {
    test(`compute and an Indicator as wyx replay --record ${options.join(' ')}`, {skip: noReplay}, () => {
        const rows = replay(SAMPLE, options);
        const results = compute(barsOf(sample), parameters);
        assert.deepEqual(differences(rows, (i, name) => results[name][i]), []);
        const indicator = new Indicator(parameters);
        const calls = sendCalls(indicator, rows);
        indicator.dispose();
        assert.deepEqual(differences(rows, (i, name) => calls[i]?.[name] ?? NaN), []);
    });
}

// Calls that send a bar again as it forms, start the chart over, or build bars from ticks.
const callCases = [
    {file: SAMPLE, options: ['--intrabar', '4', '--window', '12'], parameters: {window: 12}},
    {file: SAMPLE, options: ['--reload-at', '1700', '--intrabar', '2'], parameters: {}},
    {file: null, options: ['--ticks', TICKS, '--interval', '5', '--window', '5'],
     parameters: {window: 5, barType: 'intraday', interval: 5}},
];

for (const {file, options, parameters} of callCases) {
    test(`an Indicator as wyx replay --record ${options.join(' ')}, call by call`, {skip: noReplay}, () => {
        const rows = replay(file, options);
        assert.ok(rows.some((row, i) => i > 0 && row.bar_number === rows[i - 1].bar_number), 'bars sent again');
        const indicator = new Indicator(parameters);
        const calls = sendCalls(indicator, rows);
        indicator.dispose();
        assert.deepEqual(differences(rows, (i, name) => calls[i]?.[name] ?? NaN), []);
    });
}
