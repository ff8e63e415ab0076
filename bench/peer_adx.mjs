// Streaming ADX(14) of two npm packages over the peer benchmark's bars (bench/peer_bench.py):
// one value per bar, as a chart that receives its bars one at a time computes it.
//
//   node bench/peer_adx.mjs <bars.csv> [runs]
//
// Prints "<package> <version> <ns per bar> <checksum>" per package: the best of the runs, each
// over every bar with a fresh indicator; the checksum (the sum of the values) keeps the work.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const technicalindicators = require('technicalindicators');
const tradingSignals = await import('trading-signals');

const kPeriod = 14;

function readBars(path) {
    const lines = readFileSync(path, 'utf8').trimEnd().split('\n');
    const header = lines[0].split(',');
    const column = (name) => header.indexOf(name);
    const [high, low, close] = [column('High'), column('Low'), column('Close')];
    return lines.slice(1).map((line) => {
        const cells = line.split(',');
        return { high: Number(cells[high]), low: Number(cells[low]), close: Number(cells[close]) };
    });
}

function version(name) {
    const main = require.resolve(name);
    const root = main.slice(0, main.lastIndexOf(`node_modules/${name}/`) + `node_modules/${name}/`.length);
    return JSON.parse(readFileSync(`${root}package.json`, 'utf8')).version;
}

// The best nanoseconds per bar of runs passes of step over every bar, and the last checksum.
function best(bars, runs, makeStep) {
    let fastest = Infinity;
    let checksum = 0;
    for (let run = 0; run < runs; ++run) {
        const step = makeStep();
        let sum = 0;
        const start = process.hrtime.bigint();
        for (const bar of bars) sum += step(bar);
        const elapsed = Number(process.hrtime.bigint() - start);
        fastest = Math.min(fastest, elapsed / bars.length);
        checksum = sum;
    }
    return [fastest, checksum];
}

const peers = {
    technicalindicators: () => {
        const adx = new technicalindicators.ADX({ period: kPeriod, high: [], low: [], close: [] });
        return (bar) => {
            const value = adx.nextValue(bar);
            return value === undefined ? 0 : value.adx;
        };
    },
    'trading-signals': () => {
        const adx = new tradingSignals.ADX(kPeriod);
        return (bar) => adx.update(bar, false) ?? 0;
    },
};

const [path, runsText] = process.argv.slice(2);
if (!path) {
    console.error('usage: node bench/peer_adx.mjs <bars.csv> [runs]');
    process.exit(2);
}
const runs = Number(runsText ?? 5);
const bars = readBars(path);
for (const [name, makeStep] of Object.entries(peers)) {
    const [ns, checksum] = best(bars, runs, makeStep);
    console.log(`${name} ${version(name)} ${ns.toFixed(1)} ${checksum}`);
}
