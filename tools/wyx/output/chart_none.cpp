// The chart of a build made without cairo: none is drawn.
#include "output/chart.h"

namespace wyx {

bool ChartsAvailable() { return false; }

bool WriteChartPng(const ChartPicture&, const std::string&, std::string& error) {
    error = "this build of wyx draws no charts (it was made without cairo)";
    return false;
}

bool WriteChartSvg(const ChartPicture&, const std::string&, std::string& error) {
    error = "this build of wyx draws no charts (it was made without cairo)";
    return false;
}

}  // namespace wyx
