// The interactive chart of a replay, inlined into its HTML page after the chart library. It
// reads the bars from the page's JSON block: candles in the bar colour (rising bars hollow,
// falling bars filled) with volume in a band at the foot of their pane on a scale of its own,
// and a lower pane with the level histogram and the strength line on a fixed linear -10 to 10.
// A readout over the chart shows the values of the bar under the cursor (the last bar when the
// cursor is elsewhere); the title gives the dates in view; the theme follows the browser's
// light or dark preference until the toggle sets it.
(function () {
    'use strict';
    const LC = LightweightCharts;
    const data = JSON.parse(document.getElementById('wyx-data').textContent);
    const container = document.getElementById('chart');
    const readout = document.getElementById('readout');
    const hasVolume = data.volume && data.bars.some((b) => b[5] > 0);
    const palettes = {
        light: { background: '#ffffff', text: '#262626', grid: '#eeeeee', separator: '#b0b0b0', strength: '#1f3b94' },
        dark: { background: '#17191e', text: '#d8dadf', grid: '#2a2d34', separator: '#4a4d55', strength: '#7fa8ff' },
    };

    const bars = data.bars.map((b) => ({
        time: b[0], open: b[1], high: b[2], low: b[3], close: b[4], volume: b[5], colour: b[6],
        level: b[7], strength: b[8],
    }));
    const byTime = new Map(bars.map((bar, index) => [bar.time, index]));

    // The fewest decimals that write every price as it stands (at most 8), so that sub-penny
    // prices keep their digits and whole prices get none.
    function priceDecimals() {
        for (let d = 0; d < 8; d += 1) {
            const scale = 10 ** d;
            const exact = bars.every((bar) => [bar.open, bar.high, bar.low, bar.close].every((p) => {
                const scaled = p * scale;
                return !Number.isFinite(p) || Math.abs(scaled - Math.round(scaled)) <= 1e-6 * Math.max(1, Math.abs(scaled));
            }));
            if (exact) return d;
        }
        return 8;
    }
    const decimals = priceDecimals();
    const minMove = 10 ** -decimals;
    const grouped = (digits) => new Intl.NumberFormat('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits });
    const priceText = grouped(decimals);
    // Prices that round to zero read "0", never "-0".
    const formatPrice = (p) => priceText.format(Math.abs(p) < minMove / 2 ? 0 : p);
    const wholeText = grouped(0);
    const twoText = grouped(2);

    const chart = LC.createChart(container, {
        autoSize: true,
        layout: { panes: { enableResize: true } },
        crosshair: { mode: LC.CrosshairMode.Normal },
        // Room to zoom out to every bar, however many, and no further than the first and last.
        timeScale: {
            timeVisible: data.withTime, secondsVisible: false, fixLeftEdge: true, fixRightEdge: true,
            minBarSpacing: Math.min(0.5, Math.max(0.001, 0.5 * container.clientWidth / Math.max(1, bars.length))),
        },
    });

    const candles = chart.addSeries(LC.CandlestickSeries, {
        priceLineVisible: true, lastValueVisible: true,
        priceFormat: { type: 'custom', formatter: formatPrice, minMove },
    });
    candles.priceScale().applyOptions({ scaleMargins: { top: 0.05, bottom: hasVolume ? 0.25 : 0.05 } });
    function setCandles(background) {
        candles.setData(bars.map((bar) => ({
            time: bar.time, open: bar.open, high: bar.high, low: bar.low, close: bar.close,
            color: bar.close > bar.open ? background : bar.colour, borderColor: bar.colour, wickColor: bar.colour,
        })));
    }

    let volume = null;
    if (hasVolume) {
        // A scale of its own in a band at the foot of the price pane, below the candles.
        volume = chart.addSeries(LC.HistogramSeries, {
            priceFormat: { type: 'volume' }, priceScaleId: 'volume', lastValueVisible: false, priceLineVisible: false,
        });
        volume.priceScale().applyOptions({ scaleMargins: { top: 0.8, bottom: 0 } });
    }

    // Levels and strengths run from -10 to 10; the lower pane always shows that range, linear.
    const levelRange = () => ({ priceRange: { minValue: -10.5, maxValue: 10.5 } });
    // One formatter for the pane's axis and both tags: levels whole, strengths to two decimals.
    const levelFormat = {
        type: 'custom', minMove: 0.01,
        formatter: (v) => (Number.isInteger(v) ? wholeText.format(v) : twoText.format(v)),
    };
    const levels = chart.addSeries(LC.HistogramSeries, {
        base: 0, priceFormat: levelFormat, priceLineVisible: false,
        lastValueVisible: true, autoscaleInfoProvider: levelRange, title: 'level',
    }, 1);
    const strength = chart.addSeries(LC.LineSeries, {
        lineWidth: 2, priceLineVisible: false, lastValueVisible: true, autoscaleInfoProvider: levelRange,
        priceFormat: levelFormat, title: 'strength',
    }, 1);
    // The lower pane and the volume's colours from the bars' results.
    function setResultSeries() {
        const produced = bars.filter((bar) => bar.level !== null);
        levels.setData(produced.map((bar) => ({ time: bar.time, value: bar.level, color: bar.colour })));
        strength.setData(produced.map((bar) => ({ time: bar.time, value: Math.max(-10, Math.min(10, bar.strength)) })));
        if (volume) volume.setData(bars.map((bar) => ({ time: bar.time, value: bar.volume, color: bar.colour + '70' })));
    }
    setResultSeries();
    levels.priceScale().applyOptions({
        mode: LC.PriceScaleMode.Normal, autoScale: true, scaleMargins: { top: 0.04, bottom: 0.04 },
    });
    chart.panes()[0].setStretchFactor(0.68);
    chart.panes()[1].setStretchFactor(0.32);

    // The theme: the browser's preference until the toggle chooses.
    const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');
    let chosenTheme = null;
    function applyTheme() {
        const name = chosenTheme || (darkQuery.matches ? 'dark' : 'light');
        const p = palettes[name];
        document.documentElement.dataset.theme = name;
        document.getElementById('theme').textContent = name === 'dark' ? 'light theme' : 'dark theme';
        chart.applyOptions({
            layout: { background: { type: 'solid', color: p.background }, textColor: p.text,
                panes: { separatorColor: p.separator } },
            grid: { vertLines: { color: p.grid }, horzLines: { color: p.grid } },
        });
        strength.applyOptions({ color: p.strength });
        setCandles(p.background);
    }
    darkQuery.addEventListener('change', applyTheme);
    document.getElementById('theme').addEventListener('click', () => {
        chosenTheme = document.documentElement.dataset.theme === 'dark' ? 'light' : 'dark';
        applyTheme();
    });
    applyTheme();

    // The price pane's scale: as --log-scale or --linear-scale chose, else logarithmic when the
    // bars in view span more than tenfold, as the PNG decides; the checkbox switches it.
    function spansTenfold(first, end) {
        let low = Infinity;
        let high = -Infinity;
        for (let i = first; i < end; i += 1) {
            low = Math.min(low, bars[i].low);
            high = Math.max(high, bars[i].high);
        }
        return low > 0 && high / low > 10;
    }
    const logBox = document.getElementById('log-scale');
    const setLog = (log) => {
        logBox.checked = log;
        candles.priceScale().applyOptions({ mode: log ? LC.PriceScaleMode.Logarithmic : LC.PriceScaleMode.Normal });
    };
    setLog(data.scale === 'log' || (data.scale === 'auto' && spansTenfold(data.shown[0], data.shown[1])));
    logBox.addEventListener('change', () => setLog(logBox.checked));

    const pad = (n) => String(n).padStart(2, '0');
    function when(seconds) {
        const d = new Date(seconds * 1000);
        const day = d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate());
        return data.withTime ? day + ' ' + pad(d.getUTCHours()) + ':' + pad(d.getUTCMinutes()) : day;
    }

    // The title's dates: those of the first and last bar in view.
    const viewDates = document.getElementById('view-dates');
    chart.timeScale().subscribeVisibleLogicalRangeChange((range) => {
        if (!range || bars.length === 0) return;
        const first = Math.min(bars.length - 1, Math.max(0, Math.ceil(range.from)));
        const last = Math.max(first, Math.min(bars.length - 1, Math.floor(range.to)));
        viewDates.textContent = when(bars[first].time) + ' to ' + when(bars[last].time);
        document.title = data.title + '  |  ' + viewDates.textContent;
    });
    if (bars.length > 0) {
        chart.timeScale().setVisibleLogicalRange({ from: data.shown[0] - 0.5, to: data.shown[1] - 0.5 });
    }

    // The readout: the bar under the cursor, or the last bar.
    function show(index) {
        const bar = bars[index];
        if (bar === undefined) return;
        const field = (name, value) => name + ' ' + value;
        const parts = [
            when(bar.time),
            field('O', formatPrice(bar.open)), field('H', formatPrice(bar.high)),
            field('L', formatPrice(bar.low)), field('C', formatPrice(bar.close)),
        ];
        if (hasVolume) parts.push(field('V', wholeText.format(bar.volume)));
        parts.push(field('level', bar.level === null ? '-' : wholeText.format(bar.level)));
        parts.push(field('strength', bar.strength === null ? '-' : twoText.format(bar.strength)));
        document.getElementById('readout-text').textContent = parts.join('   ');
        document.getElementById('readout-swatch').style.background = bar.colour;
        readout.title = 'bar ' + (index + 1) + ', colour ' + bar.colour;
    }
    chart.subscribeCrosshairMove((param) => {
        const index = param.time === undefined ? undefined : byTime.get(param.time);
        show(index === undefined || !param.point ? bars.length - 1 : index);
    });
    show(bars.length - 1);

    // The colour key: a swatch for each level from -10 to 10.
    const key = document.getElementById('key-swatches');
    data.key.forEach((colour, i) => {
        const swatch = document.createElement('span');
        swatch.className = 'swatch';
        swatch.style.background = colour;
        swatch.title = 'level ' + (i - 10);
        key.append(swatch);
    });

    // New results for every bar (the parameter panel's): each {colour, level, strength}, level
    // and strength null for a bar without a result; the chart is drawn again with them.
    function setResults(results) {
        results.forEach((result, i) => Object.assign(bars[i], result));
        setCandles(palettes[document.documentElement.dataset.theme].background);
        setResultSeries();
        show(bars.length - 1);
    }

    // For a look from the browser's console, for the parameter panel and for the tests.
    window.wyxChart = { chart, candles, volume, levels, strength, bars, formatPrice, data, setResults };
})();
