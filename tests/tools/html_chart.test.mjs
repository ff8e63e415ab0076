// The HTML chart in a real browser: wyx writes the bundled sample's page, headless Chromium opens
// it, and the page must run without script errors, hold one candle per bar and one level bar per
// result, paint bars in the colours of the results CSV (rising bars hollow), and show the legend
// under the cursor. A screenshot is kept in $WYX_ARTEFACTS.
//
// Environment: WYX_EXECUTABLE (the tool), WYX_CHROMIUM (the browser), WYX_ARTEFACTS (a folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const wyx = process.env.WYX_EXECUTABLE;
const browser = process.env.WYX_CHROMIUM || '/usr/bin/chromium';
const artefacts = process.env.WYX_ARTEFACTS || tmpdir();

// The results CSV as one record a bar: each bar's final call of the last pass.
function barsOfResults(csvPath) {
    const [header, ...lines] = readFileSync(csvPath, 'utf8').trim().split('\n');
    const names = header.split(',');
    const rows = lines.map((line) => Object.fromEntries(line.split(',').map((v, i) => [names[i], v])));
    const lastPass = rows.at(-1).pass;
    const bars = new Map();
    for (const row of rows) if (row.pass === lastPass) bars.set(row.bar_number, row);
    return [...bars.values()];
}

function launch(profile) {
    // Chromium's sandbox refuses to run as root; anyone else keeps it.
    const asRoot = process.getuid && process.getuid() === 0;
    return chromium.launchPersistentContext(profile, {
        executablePath: browser,
        headless: true,
        chromiumSandbox: !asRoot,
        viewport: { width: 1400, height: 800 },
        deviceScaleFactor: 1,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync'],
    });
}

// Runs in the page: the counts of the series, and for a few bars in view the colour under the
// middle of the candle body and of the level bar, read from the chart's own screenshot.
function probe() {
    const { chart, candles, levels, strength, bars } = window.wyxChart;
    const shot = chart.takeScreenshot();
    const pixels = shot.getContext('2d');
    const hex = (x, y) => '#' + Array.from(pixels.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3))
        .map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
    const lowerTop = chart.panes()[0].getHeight() + 1;  // below the pane separator
    const lastClose = candles.priceToCoordinate(bars.at(-1).close);
    const range = chart.timeScale().getVisibleLogicalRange();
    const samples = [];
    for (let i = Math.ceil(range.from) + 1; i < Math.min(bars.length, Math.floor(range.to)); i += 1) {
        const bar = bars[i];
        const x = chart.timeScale().timeToCoordinate(bar.time);
        const top = candles.priceToCoordinate(Math.max(bar.open, bar.close));
        const bottom = candles.priceToCoordinate(Math.min(bar.open, bar.close));
        const middle = (top + bottom) / 2;
        const sample = { index: i, colour: bar.colour, rising: bar.close > bar.open };
        // Bodies tall enough to have an inside, away from the dashed line of the last close.
        if (bottom - top >= 8 && Math.abs(middle - lastClose) > 4) sample.body = hex(x, middle);
        if (bar.level !== null && Math.abs(bar.level) >= 2) {
            sample.level = hex(x, lowerTop + levels.priceToCoordinate(bar.level / 2));
        }
        samples.push(sample);
    }
    return {
        candles: candles.data().length,
        levels: levels.data().length,
        strength: strength.data().length,
        background: hex(5, 5),
        samples,
    };
}

test('the HTML chart of the bundled sample in headless Chromium', async () => {
    assert.ok(wyx, 'WYX_EXECUTABLE names the tool');
    const work = mkdtempSync(join(tmpdir(), 'wyx-html-'));
    const context = await launch(join(work, 'profile'));
    try {
        execFileSync(wyx, ['replay', '--html', '--last', '60', '--out', join(work, 'out')], { stdio: 'pipe' });
        const results = barsOfResults(join(work, 'out', 'sample_daily.csv'));
        const page = await context.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
        page.on('request', (request) => {
            if (!request.url().startsWith('file:')) errors.push('network request: ' + request.url());
        });
        await page.goto(pathToFileURL(join(work, 'out', 'sample_daily.html')).href);
        await page.waitForFunction(() => window.wyxChart !== undefined, null, { timeout: 20000 });
        await page.waitForTimeout(300);  // the chart paints on the next animation frames
        const seen = await page.evaluate(probe);

        assert.deepEqual(errors, []);
        assert.equal(seen.candles, results.length, 'one candle a bar');
        assert.equal(seen.levels, results.filter((r) => r.level !== '').length, 'one level bar a result');
        assert.equal(seen.strength, seen.levels);
        assert.equal(seen.background, '#FFFFFF');
        // The page opens on the 60 bars the PNG shows.
        assert.ok(seen.samples.length >= 50, `bars in view: ${seen.samples.length}`);
        let bodies = 0;
        let levelBars = 0;
        for (const s of seen.samples) {
            const row = results[s.index];
            assert.equal(s.colour, row.colour.toUpperCase(), `bar ${s.index + 1}'s colour`);
            if (s.body !== undefined) {
                assert.equal(s.body, s.rising ? '#FFFFFF' : s.colour,
                    `inside bar ${s.index + 1} (${s.rising ? 'rising: hollow' : 'falling: filled'})`);
                bodies += 1;
            }
            if (s.level !== undefined) {
                assert.equal(s.level, s.colour, `level bar ${s.index + 1}`);
                levelBars += 1;
            }
        }
        assert.ok(bodies >= 5 && levelBars >= 5, `checked ${bodies} bodies and ${levelBars} level bars`);

        // The legend follows the cursor with the values of the bar under it.
        const bar = seen.samples[Math.floor(seen.samples.length / 2)];
        const where = await page.evaluate((index) => {
            const { chart, bars, candles } = window.wyxChart;
            const box = document.getElementById('chart').getBoundingClientRect();
            return {
                x: box.left + chart.timeScale().timeToCoordinate(bars[index].time),
                y: box.top + candles.priceToCoordinate(bars[index].close),
            };
        }, bar.index);
        await page.mouse.move(where.x, where.y);
        await page.waitForTimeout(200);
        const legend = await page.locator('#legend').innerText();
        const row = results[bar.index];
        assert.match(legend, new RegExp(row.date));
        assert.match(legend, new RegExp(`level ${row.level} `));
        mkdirSync(artefacts, { recursive: true });
        const shot = join(artefacts, 'sample_daily-html.png');
        await page.screenshot({ path: shot });
        console.log(`screenshot: ${shot}`);
    } finally {
        await context.close();
        rmSync(work, { recursive: true, force: true });
    }
});
