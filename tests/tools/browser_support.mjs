// What the browser tests and the chart benchmark share: headless Chromium with a profile of its
// own, and the results CSV read as the page shows it.
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

// Headless Chromium (the browser at executablePath) with its profile in the folder profile.
export function launchBrowser(profile, executablePath) {
    // Chromium's sandbox refuses to run as root; anyone else keeps it.
    const asRoot = process.getuid && process.getuid() === 0;
    return chromium.launchPersistentContext(profile, {
        executablePath,
        headless: true,
        chromiumSandbox: !asRoot,
        viewport: { width: 1400, height: 800 },
        deviceScaleFactor: 1,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync'],
    });
}

// The results CSV as one record a bar: each bar's final call of the last pass.
export function barsOfResults(csvPath) {
    const [header, ...lines] = readFileSync(csvPath, 'utf8').trim().split('\n');
    const names = header.split(',');
    const rows = lines.map((line) => Object.fromEntries(line.split(',').map((v, i) => [names[i], v])));
    const lastPass = rows.at(-1).pass;
    const bars = new Map();
    for (const row of rows) if (row.pass === lastPass) bars.set(row.bar_number, row);
    return [...bars.values()];
}
