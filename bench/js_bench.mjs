#!/usr/bin/env node
// Cost of compute() of the JavaScript package (the core in WebAssembly) against the same calls
// made natively, in one run:
//
//     node bench/js_bench.mjs --tool build/tests/tools/wyx/wyx [--bars 100000 3000] [--runs 5]
//
// For each count of one-minute bars (a seeded random walk with positive prices, so that every
// call past the window produces a result) it prints the time per bar of compute() (best of
// --runs, inputs copied in and results copied out included), the replay tool's time per call
// inside QEN_WY (`wyx replay --record`, the tool's own figure) and their ratio; first, the time
// the module took to load and instantiate.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {performance} from 'node:perf_hooks';

const args = process.argv.slice(2);
const option = (name, fallback) => {
    const at = args.indexOf(name);
    if (at < 0) return fallback;
    const values = [];
    for (let i = at + 1; i < args.length && !args[i].startsWith('--'); ++i) values.push(args[i]);
    return values;
};
const tool = option('--tool', [''])[0];
const counts = option('--bars', ['100000', '3000']).map(Number);
const runs = Number(option('--runs', ['5'])[0]);
if (!tool) {
    console.error('usage: node bench/js_bench.mjs --tool path/to/wyx [--bars N...] [--runs R]');
    process.exit(2);
}

const loadStart = performance.now();
const {compute} = await import('../js/index.js');
const loadMs = performance.now() - loadStart;

// A seeded random walk (xorshift and Box-Muller), prices rounded to 4 decimals as a CSV has them.
function randomWalk(n, seed) {
    let state = seed >>> 0 || 1;
    const uniform = () => {
        state ^= state << 13; state >>>= 0;
        state ^= state >>> 17;
        state ^= state << 5; state >>>= 0;
        return (state + 0.5) / 4294967296;
    };
    const normal = (sd) => sd * Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());
    const round = (x) => Math.round(x * 10000) / 10000;
    const bars = {dates: [], open: new Float64Array(n), high: new Float64Array(n), low: new Float64Array(n),
        close: new Float64Array(n), volume: new Float64Array(n)};
    let close = 100;
    const start = Date.UTC(2020, 0, 1);
    for (let i = 0; i < n; ++i) {
        close *= Math.exp(normal(0.01));
        const open = close * Math.exp(normal(0.003));
        bars.open[i] = round(open);
        bars.close[i] = round(close);
        bars.high[i] = round(Math.max(open, close) * Math.exp(Math.abs(normal(0.004))));
        bars.low[i] = round(Math.min(open, close) * Math.exp(-Math.abs(normal(0.004))));
        bars.volume[i] = 1000 + Math.floor(uniform() * 99000);
        bars.dates.push(new Date(start + 60000 * i).toISOString().slice(0, 16).replace('T', ' '));
    }
    return bars;
}

function writeCsv(bars, file) {
    const lines = ['Date,Open,High,Low,Close,Volume'];
    for (let i = 0; i < bars.close.length; ++i) {
        lines.push(`${bars.dates[i]},${bars.open[i]},${bars.high[i]},${bars.low[i]},${bars.close[i]},${bars.volume[i]}`);
    }
    fs.writeFileSync(file, lines.join('\n') + '\n');
}

// The tool's own figure: microseconds per call inside QEN_WY after the first.
function nativeNsPerCall(file, folder) {
    const out = execFileSync(tool, ['replay', file, '--bar-type', 'intraday', '--interval', '1', '--record',
        '--no-chart', '-o', path.join(folder, 'out')], {encoding: 'utf8', env: {...process.env, QEN_WYX_HOME: path.join(folder, 'home')}});
    return Number(/the others ([0-9.]+) us each/.exec(out)[1]) * 1000;
}

function bestNsPerBar(bars) {
    const n = bars.close.length;
    let best = Infinity;
    for (let r = 0; r < runs; ++r) {
        const start = performance.now();
        compute(bars, {barType: 'intraday', interval: 1});
        best = Math.min(best, performance.now() - start);
    }
    return best * 1e6 / n;
}

console.log(`node ${process.version}: module loaded and instantiated in ${loadMs.toFixed(1)} ms`);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'wyx-js-bench-'));
try {
    for (const n of counts) {
        const bars = randomWalk(n, 20240601);
        const file = path.join(folder, `walk_${n}.csv`);
        writeCsv(bars, file);
        const wasm = bestNsPerBar(bars);
        const native = nativeNsPerCall(file, folder);
        console.log(`${n} bars: compute() in node ${wasm.toFixed(0)} ns per bar; native QEN_WY ` +
            `(wyx replay --record) ${native.toFixed(0)} ns per call; ratio ${(wasm / native).toFixed(2)}`);
    }
} finally {
    fs.rmSync(folder, {recursive: true, force: true});
}
