// The parameter panel of the HTML chart, inlined into one module after the library's core in
// WebAssembly (createWyxCore) and the JavaScript package's binding over it (bindCore). Each
// change of a slider or number field computes every bar again in the page, one call per bar as
// `wyx replay` sends them, and draws the chart again with the new colours, levels and strengths:
// the same bits as `wyx replay` with those parameters. The URL's fragment holds the parameters
// (#window=30&sensitivity=40), so that a view can be shared; a page opened with one starts there.
const wyx = bindCore(await createWyxCore());
const view = window.wyxChart;
const started = view.data.parameters;

// The parameters the panel moves, with the range of each slider (the number fields take any
// value; the library applies its own limits, given in each field's tooltip).
const MOVED = [
    { name: 'window', label: 'window', from: 3, to: 200, step: 1 },
    { name: 'smoothing', label: 'smoothing', from: 0, to: 50, step: 1 },
    { name: 'weight_curve', label: 'weight curve', from: -10, to: 10, step: 0.1 },
    { name: 'sensitivity', label: 'sensitivity', from: 20, to: 200, step: 0.5 },
    { name: 'close_weight', label: 'close weight %', from: 0, to: 300, step: 1 },
];

const panel = document.getElementById('panel');
const fields = new Map();
const status = document.createElement('span');
status.className = 'hint';

function limitsText(row) {
    const parts = [row.help];
    if (row.minimum !== null) parts.push(`the library raises values below ${row.minimum} to ${row.minimum}`);
    return parts.join('; ');
}

for (const moved of MOVED) {
    const row = wyx.PARAMETERS[moved.name];
    const label = document.createElement('label');
    label.title = limitsText(row);
    const range = document.createElement('input');
    range.type = 'range';
    range.id = `wyx-${moved.name}-range`;
    const number = document.createElement('input');
    number.type = 'number';
    number.id = `wyx-${moved.name}`;
    const from = row.minimum !== null ? Math.max(row.minimum, moved.from) : moved.from;
    Object.assign(range, { min: from, max: moved.to, step: moved.step });
    number.step = moved.step;
    if (row.minimum !== null) number.min = row.minimum;
    label.append(moved.label, range, number);
    panel.append(label);
    fields.set(moved.name, { row, range, number });
    range.addEventListener('input', () => { number.value = range.value; changed(); });
    number.addEventListener('input', () => { if (number.value !== '') { range.value = number.value; changed(); } });
}
panel.append(status);

// The value of a field as the parameter takes it: whole numbers for integer parameters.
function valueOf(name) {
    const { row, number } = fields.get(name);
    const value = Number(number.value);
    return row.kind === 'integer' ? Math.trunc(value) : value;
}

function setField(name, value) {
    const { range, number } = fields.get(name);
    number.value = String(value);
    range.value = String(value);
}

// The parameters in the panel, with the replay's others (colours, bar type, interval, symbol).
function parameters() {
    const chosen = { ...started };
    for (const { name } of MOVED) chosen[name] = valueOf(name);
    return chosen;
}

// The fragment's parameters over the replay's: only the moved ones, only numbers.
function fromFragment() {
    const given = new URLSearchParams(window.location.hash.slice(1));
    for (const { name } of MOVED) {
        const value = given.has(name) ? Number(given.get(name)) : started[name];
        setField(name, Number.isFinite(value) ? value : started[name]);
    }
}

function toFragment() {
    const text = MOVED.map(({ name }) => `${name}=${valueOf(name)}`).join('&');
    history.replaceState(null, '', `#${text}`);
}

// The heading names the parameters in force: the replay's until the panel changes them.
const HEADING = /window -?\d+, smoothing -?\d+, weight curve [^,]+, sensitivity [^,]+, close weight [^%]+%/;
function showInHeading(p) {
    const text = `window ${p.window}, smoothing ${p.smoothing}, weight curve ${p.weight_curve}, ` +
        `sensitivity ${p.sensitivity}, close weight ${p.close_weight}%`;
    const heading = document.querySelector('h1').firstChild;
    if (heading && heading.nodeType === Node.TEXT_NODE) heading.textContent = heading.textContent.replace(HEADING, text);
    document.title = document.title.replace(HEADING, text);
    view.data.title = view.data.title.replace(HEADING, text);
}

const prices = {
    dates: view.bars.map((bar) => bar.time * 1000),
    open: Float64Array.from(view.bars, (bar) => bar.open),
    high: Float64Array.from(view.bars, (bar) => bar.high),
    low: Float64Array.from(view.bars, (bar) => bar.low),
    close: Float64Array.from(view.bars, (bar) => bar.close),
    volume: Float64Array.from(view.bars, (bar) => bar.volume ?? 0),
};
const neutral = wyx.colourHex(started.neutral_colour);

// Every bar computed again and the chart drawn with the results; resolves with the milliseconds
// from the change to the frame that shows it.
function recompute() {
    const start = performance.now();
    let results;
    const chosen = parameters();
    try {
        results = wyx.compute(prices, chosen);
    } catch (error) {
        status.textContent = String(error.message || error);
        return Promise.resolve(NaN);
    }
    computeMs = performance.now() - start;
    showInHeading(chosen);
    view.setResults(view.bars.map((_, i) => {
        const level = results.level[i];
        if (Number.isNaN(level)) return { colour: neutral, level: null, strength: null };
        return { colour: wyx.colourHex(results.colour[i]), level, strength: results.strength[i] };
    }));
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
        const ms = performance.now() - start;
        status.textContent = `recomputed ${view.bars.length} bars and drawn in ${ms.toFixed(1)} ms, ` +
            'one call per bar as wyx replay sends them';
        resolve(ms);
    })));
}

let pending = null;
let computeMs = NaN;  // of the latest change: the computation alone
function changed() {
    toFragment();
    pending = recompute();
}

fromFragment();
const opened = window.location.hash.length > 1 ? recompute() : Promise.resolve(0);
window.addEventListener('hashchange', () => { fromFragment(); pending = recompute(); });

// For the tests and the browser benchmark: sets parameters as the fields would and resolves
// with the milliseconds to the drawn frame.
window.wyxPanel = {
    ready: opened,
    parameters,
    set(values) {
        for (const [name, value] of Object.entries(values)) setField(name, value);
        toFragment();
        pending = recompute();
        return pending;
    },
    get pending() { return pending; },
    get computeMs() { return computeMs; },
};
