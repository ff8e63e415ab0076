\name{wyx_series}
\alias{wyx_series}
\alias{print.wyx_series}
\title{WYX Trend one bar at a time}
\description{
A series of the indicator fed one bar at a time, as a charting platform calls the library on a
live chart: \code{update(bar)} sends a new bar, \code{update(bar, same_bar = TRUE)} sends the
newest bar again while it forms.
}
\usage{
wyx_series(window = 20, smoothing = 3, weight_curve = 0, sensitivity = 25,
           close_weight = 100, bar_type = "daily", interval = 1, symbol = "SERIES",
           up_colour = "#00A03A", neutral_colour = "#909090", down_colour = "#E02828")

\method{print}{wyx_series}(x, ...)
}
\arguments{
  \item{window, smoothing, weight_curve, sensitivity, close_weight, bar_type, interval, symbol,
    up_colour, neutral_colour, down_colour}{the indicator's parameters, as for
    \code{\link{wyx_trend}}; the bar type cannot come from a spacing here.}
  \item{x}{a series.}
  \item{...}{not used.}
}
\value{
A \code{wyx_series} object with the functions
\describe{
  \item{\code{update(bar, same_bar = FALSE)}}{sends one bar: a one-row xts, a one-row data frame
    or a named list with a date (Date or POSIXct) and open, high, low, close and an optional
    volume, names found as \code{\link{wyx_trend}} finds columns. Returns a named list of the 13
    results (\code{same_bar}, \code{level}, \code{run_count} and \code{direction} integers,
    \code{colour} \code{"#RRGGBB"}, the others doubles), or \code{NULL} while there is none. A
    new bar must be later than the newest; a bar sent with \code{same_bar = TRUE} must have the
    newest's date. A refused bar (an R error) leaves the series as it was.}
  \item{\code{bar_number()}}{the bar number of the newest bar (0 before the first).}
}
The series' bars are released with the object.
}
\examples{
series <- wyx_series(window = 3)
for (day in 1:5) {
    result <- series$update(list(date = as.Date("2024-01-01") + day, open = 100 + day,
                                 high = 101 + day, low = 99 + day, close = 100.5 + day))
}
result$level
series$update(list(date = as.Date("2024-01-06"), open = 105, high = 107, low = 104,
                   close = 106.5), same_bar = TRUE)$level
series
}
