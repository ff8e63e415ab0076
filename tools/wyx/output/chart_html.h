// The interactive chart: one self-contained HTML page with the chart library inlined, candles
// in the bar colour (rising bars hollow), volume, and a lower pane with the level histogram and
// the strength line; both panes zoom, scroll and share the crosshair, and a readout over the
// chart shows the values of the bar under the cursor. It needs no network when viewed.
#pragma once

#include <cstddef>
#include <string>

#include "calls/parameters.h"
#include "output/chart.h"

namespace wyx {

// Bars first to end - 1 of a list.
struct BarSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};

struct HtmlChart {
    ChartPicture picture;         // every bar of the replay; the page's size follows the window
    BarSpan shown;                // the bars in view when the page opens
    Parameters parameters;        // the replay's, where the parameter panel starts
};

// False when this build was made without the chart library's npm package (npm ci); its pages
// would then have no chart.
bool HtmlChartsAvailable();

// False when this build was made without the WebAssembly module of the JavaScript package
// (scripts/build-wasm.sh); its pages then have no parameter panel.
bool HtmlChartPanelAvailable();

// The page's text.
std::string ChartHtml(const HtmlChart& chart);

}  // namespace wyx
