// The interactive chart of a replay, inlined into its HTML page after the chart library. It
// reads the bars from the page's JSON block: candles in the bar colour (rising bars hollow,
// falling bars filled) with volume below them, and a lower pane with the level histogram and
// the strength line; the panes share zoom, scroll and crosshair, and a legend follows the cursor.
(function () {
    'use strict';
    const LC = LightweightCharts;
    const data = JSON.parse(document.getElementById('wyx-data').textContent);
    const container = document.getElementById('chart');
    const legend = document.getElementById('legend');
    const background = '#ffffff';
    const strengthColour = '#1f3b94';
    const hasVolume = data.volume && data.bars.some((b) => b[5] > 0);

    const bars = data.bars.map((b) => ({
        time: b[0], open: b[1], high: b[2], low: b[3], close: b[4], volume: b[5], colour: b[6],
        level: b[7], strength: b[8],
    }));
    const byTime = new Map(bars.map((bar, index) => [bar.time, index]));

    const chart = LC.createChart(container, {
        autoSize: true,
        layout: {
            background: { type: 'solid', color: background },
            textColor: '#262626',
            panes: { separatorColor: '#b0b0b0', enableResize: true },
        },
        grid: { vertLines: { color: '#eeeeee' }, horzLines: { color: '#eeeeee' } },
        crosshair: { mode: LC.CrosshairMode.Normal },
        rightPriceScale: { mode: data.log ? LC.PriceScaleMode.Logarithmic : LC.PriceScaleMode.Normal },
        timeScale: { timeVisible: data.withTime, secondsVisible: false },
    });

    const candles = chart.addSeries(LC.CandlestickSeries, { priceLineVisible: true, lastValueVisible: true });
    candles.setData(bars.map((bar) => ({
        time: bar.time, open: bar.open, high: bar.high, low: bar.low, close: bar.close,
        color: bar.close > bar.open ? background : bar.colour, borderColor: bar.colour, wickColor: bar.colour,
    })));

    let volume = null;
    if (hasVolume) {
        volume = chart.addSeries(LC.HistogramSeries, {
            priceFormat: { type: 'volume' }, priceScaleId: 'volume', lastValueVisible: false, priceLineVisible: false,
        });
        volume.priceScale().applyOptions({ scaleMargins: { top: 0.8, bottom: 0 } });
        candles.priceScale().applyOptions({ scaleMargins: { top: 0.05, bottom: 0.25 } });
        volume.setData(bars.map((bar) => ({ time: bar.time, value: bar.volume, color: bar.colour + '70' })));
    }

    // Levels and strengths run from -10 to 10; the lower pane always shows that whole range.
    const levelRange = () => ({ priceRange: { minValue: -10.5, maxValue: 10.5 } });
    const produced = bars.filter((bar) => bar.level !== null);
    const levels = chart.addSeries(LC.HistogramSeries, {
        base: 0, priceFormat: { type: 'price', precision: 0, minMove: 1 }, priceLineVisible: false,
        lastValueVisible: false, autoscaleInfoProvider: levelRange, title: 'level',
    }, 1);
    levels.setData(produced.map((bar) => ({ time: bar.time, value: bar.level, color: bar.colour })));
    const strength = chart.addSeries(LC.LineSeries, {
        color: strengthColour, lineWidth: 2, priceLineVisible: false, autoscaleInfoProvider: levelRange,
        title: 'strength',
    }, 1);
    strength.setData(produced.map((bar) => ({ time: bar.time, value: Math.max(-10, Math.min(10, bar.strength)) })));
    levels.priceScale().applyOptions({ scaleMargins: { top: 0.04, bottom: 0.04 } });
    chart.panes()[0].setStretchFactor(0.68);
    chart.panes()[1].setStretchFactor(0.32);

    if (bars.length > 0) {
        chart.timeScale().setVisibleLogicalRange({ from: data.shown[0] - 0.5, to: data.shown[1] - 0.5 });
    }

    const logBox = document.getElementById('log-scale');
    logBox.checked = data.log;
    logBox.addEventListener('change', () => {
        chart.priceScale('right', 0).applyOptions({
            mode: logBox.checked ? LC.PriceScaleMode.Logarithmic : LC.PriceScaleMode.Normal,
        });
    });

    const pad = (n) => String(n).padStart(2, '0');
    function when(seconds) {
        const d = new Date(seconds * 1000);
        const day = d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate());
        return data.withTime ? day + ' ' + pad(d.getUTCHours()) + ':' + pad(d.getUTCMinutes()) + ':' +
            pad(d.getUTCSeconds()) : day;
    }
    const number = (v) => (v === null ? '-' : String(v));

    // The legend: the values of the bar under the cursor, beside the cursor.
    chart.subscribeCrosshairMove((param) => {
        const index = param.time === undefined ? undefined : byTime.get(param.time);
        if (index === undefined || !param.point) {
            legend.style.display = 'none';
            return;
        }
        const bar = bars[index];
        legend.textContent = '';
        const lines = [
            when(bar.time) + '   bar ' + (index + 1),
            'open ' + bar.open + '  high ' + bar.high + '  low ' + bar.low + '  close ' + bar.close,
        ];
        if (hasVolume) lines.push('volume ' + bar.volume);
        lines.push('level ' + number(bar.level) + '  strength ' + number(bar.strength) + '  colour ' + bar.colour + ' ');
        legend.append(lines.join('\n'));
        const swatch = document.createElement('span');
        swatch.className = 'swatch';
        swatch.style.background = bar.colour;
        legend.append(swatch);
        legend.style.display = 'block';
        const room = container.clientWidth - legend.offsetWidth - 8;
        let x = param.point.x + 16;
        if (x > room) x = Math.max(0, param.point.x - legend.offsetWidth - 16);
        let y = param.point.y + 16;
        if (param.paneIndex === 1) y += chart.panes()[0].getHeight();
        y = Math.min(y, container.clientHeight - legend.offsetHeight - 8);
        legend.style.left = x + 'px';
        legend.style.top = Math.max(0, y) + 'px';
    });

    // For a look from the browser's console.
    window.wyxChart = { chart, candles, volume, levels, strength, bars };
})();
