// The HTML chart in a real browser: wyx writes the bundled sample's page, headless Chromium opens
// it, and the page must run without script errors, hold one candle per bar and one level bar per
// result, paint bars in the colours of the results CSV (rising bars hollow), show the readout of
// the bar under the cursor, zoom out to every bar and follow a dark preference. Files of its own
// check the scales: prices spanning 20 times (log prices, the indicator pane linear) and
// sub-penny prices. Screenshots are kept in $WYX_ARTEFACTS.
//
// Environment: WYX_EXECUTABLE (the tool), WYX_CHROMIUM (the browser), WYX_ARTEFACTS (a folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { barsOfResults, launchBrowser } from './browser_support.mjs';

const wyx = process.env.WYX_EXECUTABLE;
const browser = process.env.WYX_CHROMIUM || '/usr/bin/chromium';
const artefacts = process.env.WYX_ARTEFACTS || tmpdir();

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
    const left = chart.priceScale('left').width();  // the volume scale, left of the panes
    const range = chart.timeScale().getVisibleLogicalRange();
    const samples = [];
    for (let i = Math.ceil(range.from) + 1; i < Math.min(bars.length, Math.floor(range.to)); i += 1) {
        const bar = bars[i];
        const x = left + chart.timeScale().timeToCoordinate(bar.time);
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
    const context = await launchBrowser(join(work, 'profile'), browser);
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

        // The readout shows the values of the bar under the cursor.
        const bar = seen.samples[Math.floor(seen.samples.length / 2)];
        const where = await page.evaluate((index) => {
            const { chart, bars, candles } = window.wyxChart;
            const box = document.getElementById('chart').getBoundingClientRect();
            return {
                x: box.left + chart.priceScale('left').width() + chart.timeScale().timeToCoordinate(bars[index].time),
                y: box.top + candles.priceToCoordinate(bars[index].close),
            };
        }, bar.index);
        await page.mouse.move(where.x, where.y);
        await page.waitForTimeout(200);
        const readout = await page.locator('#readout').innerText();
        const row = results[bar.index];
        assert.match(readout, new RegExp(`^${row.date} `));
        assert.match(readout, new RegExp(`C ${Number(row.close).toFixed(2)} `));
        assert.match(readout, new RegExp(`level ${row.level} `));
        assert.match(readout, new RegExp(`strength ${Number(row.strength).toFixed(2)}$`));
        mkdirSync(artefacts, { recursive: true });
        const shot = join(artefacts, 'sample_daily-html.png');
        await page.screenshot({ path: shot });
        console.log(`screenshot: ${shot}`);

        // Zoomed out with the wheel, the chart shows every bar, and the title their dates.
        await page.mouse.move(700, 300);
        for (let i = 0; i < 40; i += 1) await page.mouse.wheel(0, 600);
        await page.waitForTimeout(300);
        const whole = await page.evaluate(() => {
            const { chart, bars } = window.wyxChart;
            return { range: chart.timeScale().getVisibleLogicalRange(), bars: bars.length,
                title: document.getElementById('view-dates').textContent };
        });
        assert.ok(whole.range.from <= 0 && whole.range.to >= whole.bars - 1, JSON.stringify(whole));
        assert.equal(whole.title, `${results[0].date} to ${results.at(-1).date}`);
        await page.screenshot({ path: join(artefacts, 'sample_daily-html-whole.png') });

        // A dark preference gives a dark page and chart.
        const dark = await context.newPage();
        await dark.emulateMedia({ colorScheme: 'dark' });
        await dark.goto(pathToFileURL(join(work, 'out', 'sample_daily.html')).href);
        await dark.waitForFunction(() => window.wyxChart !== undefined, null, { timeout: 20000 });
        await dark.waitForTimeout(300);
        const darkSeen = await dark.evaluate(probe);
        assert.equal(darkSeen.background, '#17191E');
        assert.equal(await dark.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(23, 25, 30)');
        await dark.screenshot({ path: join(artefacts, 'sample_daily-html-dark.png') });
    } finally {
        await context.close();
        rmSync(work, { recursive: true, force: true });
    }
});

// Daily bars from 2020-01-01 on, each closing at price(i) a little above its open.
function writeBars(path, count, price) {
    const lines = ['Date,Open,High,Low,Close,Volume'];
    for (let i = 0; i < count; i += 1) {
        const day = new Date(Date.UTC(2020, 0, 1) + i * 86400000).toISOString().slice(0, 10);
        const [open, high, low, close] = price(i);
        lines.push(`${day},${open},${high},${low},${close},${1000 + i}`);
    }
    writeFileSync(path, lines.join('\n') + '\n');
}

async function openChart(context, work, name, args) {
    execFileSync(wyx, ['replay', join(work, name + '.csv'), '--html', '--out', join(work, 'out'), ...args],
        { stdio: 'pipe' });
    const page = await context.newPage();
    await page.goto(pathToFileURL(join(work, 'out', name + '.html')).href);
    await page.waitForFunction(() => window.wyxChart !== undefined, null, { timeout: 20000 });
    await page.waitForTimeout(300);
    return page;
}

test('the price scale alone goes logarithmic; sub-penny prices keep their digits', async () => {
    const work = mkdtempSync(join(tmpdir(), 'wyx-html-scales-'));
    const context = await launchBrowser(join(work, 'profile'), browser);
    try {
        // From 5 to 100 over 300 bars: twenty times.
        writeBars(join(work, 'growth.csv'), 300, (i) => {
            const p = 5 * 20 ** (i / 299);
            return [p, p * 1.01, p * 0.99, p * 1.005].map((v) => v.toFixed(4));
        });
        const growth = await openChart(context, work, 'growth', ['--last', '0']);
        const scales = await growth.evaluate(() => {
            const { candles, levels, strength } = window.wyxChart;
            const y = (v) => levels.priceToCoordinate(v);
            return {
                price: candles.priceScale().options().mode, levels: levels.priceScale().options().mode,
                strength: strength.priceScale().options().mode, log: document.getElementById('log-scale').checked,
                upper: y(0) - y(10), lower: y(-10) - y(0), one: y(0) - y(1), ten: y(9) - y(10),
            };
        });
        const PriceScaleMode = { Normal: 0, Logarithmic: 1 };  // the chart library's values
        assert.equal(scales.price, PriceScaleMode.Logarithmic, 'prices spanning 20x on a log scale');
        assert.ok(scales.log, 'the checkbox says so');
        assert.equal(scales.levels, PriceScaleMode.Normal, 'the indicator pane linear');
        assert.equal(scales.strength, PriceScaleMode.Normal);
        assert.ok(Math.abs(scales.upper - scales.lower) <= 1 && Math.abs(scales.one - scales.ten) <= 1,
            `level steps alike: ${JSON.stringify(scales)}`);

        // Prices of 0.0001 to 0.0005 with six decimals.
        writeBars(join(work, 'penny.csv'), 120, (i) => {
            const p = 0.0003 + 0.0002 * Math.sin(i / 10);
            return [p, p + 0.00002, p - 0.00002, p + 0.00001].map((v) => v.toFixed(6));
        });
        const penny = await openChart(context, work, 'penny', []);
        const labels = await penny.evaluate(() => {
            const { candles, bars } = window.wyxChart;
            return {
                close: bars.at(-1).close, formatted: candles.priceFormatter().format(bars.at(-1).close),
                zero: window.wyxChart.formatPrice(-0.0000001), readout: document.getElementById('readout').innerText,
            };
        });
        assert.equal(labels.formatted, labels.close.toFixed(6));
        assert.equal(labels.zero, '0.000000');
        assert.match(labels.readout, new RegExp(`C ${labels.close.toFixed(6)} `));
        mkdirSync(artefacts, { recursive: true });
        await growth.screenshot({ path: join(artefacts, 'growth-html.png') });
        await penny.screenshot({ path: join(artefacts, 'penny-html.png') });
    } finally {
        await context.close();
        rmSync(work, { recursive: true, force: true });
    }
});
