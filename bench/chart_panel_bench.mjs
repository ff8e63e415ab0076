#!/usr/bin/env node
// Time from a change in the HTML chart's parameter panel to the drawn frame, in headless
// Chromium, on the bundled sample (3,000 daily bars):
//
//     node bench/chart_panel_bench.mjs --tool build/tests/tools/wyx/wyx [--changes 30]
//
// wyx (built with the WebAssembly module) writes the page; the page is opened from a file:// URL,
// and each change sets another window, as a slider does. Prints the module's start (to the
// panel ready), then per change the computation of every bar alone and the whole of recompute
// and redraw up to the second animation frame after it (median and best), and the page's size.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser } from '../tests/tools/browser_support.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const tool = option('--tool', '');
const changes = Number(option('--changes', '30'));
const browserPath = option('--chromium', process.env.WYX_CHROMIUM || '/usr/bin/chromium');
if (!tool) {
    console.error('usage: node bench/chart_panel_bench.mjs --tool path/to/wyx [--changes N]');
    process.exit(2);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const work = mkdtempSync(join(tmpdir(), 'wyx-panel-bench-'));
const context = await launchBrowser(join(work, 'profile'), browserPath);
try {
    execFileSync(tool, ['replay', '--html', '--out', join(work, 'out')], { stdio: 'pipe', env: { ...process.env, QEN_WYX_HOME: join(work, 'home') } });
    const file = join(work, 'out', 'sample_daily.html');
    const page = await context.newPage();
    const opened = Date.now();
    await page.goto(pathToFileURL(file).href);
    await page.waitForFunction(() => window.wyxPanel !== undefined, null, { timeout: 20000 });
    const readyMs = Date.now() - opened;
    const bars = await page.evaluate(() => window.wyxChart.bars.length);
    const whole = [];
    const computed = [];
    for (let i = 0; i < changes + 3; i += 1) {
        const windowLength = 10 + (i % 30);
        const [ms, computeMs] = await page.evaluate(async (w) => [await window.wyxPanel.set({ window: w }), window.wyxPanel.computeMs], windowLength);
        if (i >= 3) {  // the first changes warm the page's code up
            whole.push(ms);
            computed.push(computeMs);
        }
    }
    console.log(`headless chromium: page of ${bars} bars, ${statSync(file).size} bytes, panel ready ${readyMs} ms after opening`);
    console.log(`compute of every bar: median ${median(computed).toFixed(1)} ms, best ${Math.min(...computed).toFixed(1)} ms`);
    console.log(`recompute and redraw to the drawn frame: median ${median(whole).toFixed(1)} ms, best ${Math.min(...whole).toFixed(1)} ms (${changes} changes)`);
} finally {
    await context.close();
    rmSync(work, { recursive: true, force: true });
}
