// The HTML chart's parameter panel in headless Chromium: the page recomputes every bar with the
// library's core in WebAssembly when a slider moves, and the recoloured bars (colour, level and
// strength of each) must be those of `wyx replay` with that parameter; the URL fragment then
// holds it, and a page opened with a fragment starts from it. Nothing is loaded from elsewhere.
// Needs a wyx built with the WebAssembly module (scripts/build-wasm.sh before configuring).
//
// Environment: WYX_EXECUTABLE (the tool), WYX_CHROMIUM (the browser), WYX_ARTEFACTS (a folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { barsOfResults, launchBrowser } from './browser_support.mjs';

const wyx = process.env.WYX_EXECUTABLE;
const browser = process.env.WYX_CHROMIUM || '/usr/bin/chromium';
const artefacts = process.env.WYX_ARTEFACTS || tmpdir();

// What the page shows of each bar against what the replay wrote: the bars that differ.
function differences(shown, rows) {
    const stored = (text) => (text === '' ? null : Math.fround(Number(text)));
    return rows.flatMap((row, i) => {
        const bar = shown[i];
        const want = { colour: row.colour === '' ? bar.colour : row.colour.toUpperCase(),
            level: stored(row.level), strength: stored(row.strength) };
        const same = bar.colour === want.colour && Object.is(bar.level, want.level) &&
            Object.is(bar.strength, want.strength);
        return same ? [] : [{ bar: i + 1, shown: bar, want }];
    });
}

function replay(work, name, args) {
    const out = join(work, name);
    execFileSync(wyx, ['replay', '--html', '--out', out, ...args], { stdio: 'pipe', env: { ...process.env, QEN_WYX_HOME: join(work, 'home') } });
    return out;
}

const shownBars = () => window.wyxChart.bars.map(({ colour, level, strength }) => ({ colour, level, strength }));

test('a slider of the parameter panel recolours the chart as wyx replay with that window', async () => {
    assert.ok(wyx, 'WYX_EXECUTABLE names the tool');
    const work = mkdtempSync(join(tmpdir(), 'wyx-panel-'));
    const context = await launchBrowser(join(work, 'profile'), browser);
    try {
        const page0 = replay(work, 'default', []);
        const page = join(page0, 'sample_daily.html');
        assert.ok(statSync(page).size < 600 * 1024, `page of ${statSync(page).size} bytes`);
        const windowed = barsOfResults(join(replay(work, 'window', ['--window', '37', '--no-chart']), 'sample_daily.csv'));
        const tab = await context.newPage();
        const errors = [];
        tab.on('pageerror', (error) => errors.push(String(error)));
        tab.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
        tab.on('request', (request) => {
            if (!request.url().startsWith('file:')) errors.push('network request: ' + request.url());
        });
        await tab.goto(pathToFileURL(page).href);
        await tab.waitForFunction(() => window.wyxPanel !== undefined, null, { timeout: 20000 });
        assert.equal(await tab.inputValue('#wyx-window'), '20');
        assert.equal(await tab.getAttribute('#wyx-window', 'min'), '3', 'the library limit');

        await tab.locator('#wyx-window-range').fill('37');
        await tab.evaluate(() => window.wyxPanel.pending);
        assert.deepEqual(errors, []);
        assert.equal(await tab.inputValue('#wyx-window'), '37');
        assert.deepEqual(differences(await tab.evaluate(shownBars), windowed), []);
        assert.match(await tab.locator('h1').innerText(), /\| +window 37, smoothing 3, /);
        const url = new URL(tab.url());
        assert.match(url.hash, /(^#|&)window=37(&|$)/);
        mkdirSync(artefacts, { recursive: true });
        await tab.screenshot({ path: join(artefacts, 'sample_daily-panel.png') });

        // The shared address opens on the same view; the replay's parameters restore it.
        const shared = await context.newPage();
        await shared.goto(url.href);
        await shared.waitForFunction(() => window.wyxPanel !== undefined, null, { timeout: 20000 });
        await shared.evaluate(() => window.wyxPanel.ready);
        assert.deepEqual(differences(await shared.evaluate(shownBars), windowed), []);
        await shared.evaluate(() => window.wyxPanel.set({ window: 20 }));
        const original = barsOfResults(join(page0, 'sample_daily.csv'));
        assert.deepEqual(differences(await shared.evaluate(shownBars), original), []);
    } finally {
        await context.close();
        rmSync(work, { recursive: true, force: true });
    }
});
