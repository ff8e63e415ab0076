\name{wyx_trend}
\alias{wyx_trend}
\title{WYX Trend of every bar of an xts series or data frame}
\description{
Runs the WYX Trend indicator over a whole history of OHLC(V) bars, one call of the library's
core per bar with running bar numbers, as a charting platform calls it. Results are the floats
the library gives the platform, bit for bit the same as \command{wyx replay --record} gives
for the same bars and parameters.
}
\usage{
wyx_trend(x, window = 20, smoothing = 3, weight_curve = 0, sensitivity = 25,
          close_weight = 100, bar_type = NULL, interval = NULL, symbol = "SERIES",
          up_colour = "#00A03A", neutral_colour = "#909090", down_colour = "#E02828")
}
\arguments{
  \item{x}{an xts series with a Date or POSIXct index, or a data frame with a Date or POSIXct
    column (named Date, Day, Index, Datetime or Timestamp). Its columns are found by name,
    case-blind, as quantmod names them: \code{Open}, \code{X.Open}, \code{AAPL.Open}, also
    \code{<OPEN>}; \code{Open}, \code{High}, \code{Low} and \code{Close} (\code{Last} or
    \code{Price} where there is no \code{Close}) are needed, \code{Volume} (or \code{Vol}) is
    optional and other columns (\code{AAPL.Adjusted}) are left alone. Rows run oldest first.}
  \item{window}{window length N: the bars the momentum compares with (below 3 counts as 3).}
  \item{smoothing}{exponential smoothing of the momenta over this many bars, 1 or less for none.}
  \item{weight_curve}{shape of the window weights: 0 linear, above 0 flatter, below 0 steeper.}
  \item{sensitivity}{normalised momentum per level step; 0 or less means 50, values below 20
    count as 20.}
  \item{close_weight}{weight of the close momentum beside high and low, in percent.}
  \item{bar_type}{bar type by name (\code{"tick"}, \code{"intraday"}, \code{"daily"},
    \code{"weekly"}, \code{"monthly"}, \code{"pf"}, \code{"kase"}, \code{"linebreak"},
    \code{"momentum"}, \code{"range"}) or code. \code{NULL}: from the spacing of the first 256
    rows, as the replay tool finds it: intraday bars of the typical minutes between the rows
    of a day, else daily, weekly or monthly bars.}
  \item{interval}{the bar type's interval (minutes per intraday bar, ticks per tick bar...).
    \code{NULL}: the one the spacing gives, or 1 for a bar type given.}
  \item{symbol}{the instrument's symbol, part of the series' key and of the library's messages.}
  \item{up_colour, neutral_colour, down_colour}{colours of the strongest up level, of levels
    -1 to 1 and of the strongest down level: \code{"#RRGGBB"} or an R colour name.}
}
\details{
Dates become the library's date and time by arithmetic on the numbers the index holds (days
or seconds since 1970): a Date index as it stands, a POSIXct index as the wall-clock time of
its own zone. The parameters' defaults are what the replay tool sends when given none
(\code{\link{wyx_parameters}}).

Bad input is refused with an R error worded as the replay tool words it: a missing or doubled
column, a row whose price is missing, not finite or beyond a float (naming the row, its date and
the column), dates that do not rise. An error of the library for a bar (a bar type without a
name) is the R error with the library's message.
}
\value{
An xts on the index of \code{x} with the 13 result columns \code{momentum}, \code{same_bar},
\code{strength}, \code{low_momentum}, \code{close_momentum}, \code{momentum_average},
\code{normalised_momentum}, \code{level}, \code{colour}, \code{strength_unlimited},
\code{run_count}, \code{direction} and \code{level_percent}: NA for the bars without a result
(the warm-up of the first \code{window} bars). An xts holds one type, so all are doubles: the
library's floats as they stand, \code{level}, \code{run_count} and \code{direction} whole
numbers, \code{colour} the bar's colour as the number 0xRRGGBB (\code{\link{wyx_colours}} gives
its \code{"#RRGGBB"} texts).
}
\seealso{\code{\link{wyx_series}} for one bar at a time, \code{\link{wyx_colours}}.}
\examples{
bars <- read.csv(system.file("extdata", "sample_daily.csv", package = "wyxtrend"))
bars$Date <- as.Date(bars$Date)
trend <- wyx_trend(bars, window = 20)
tail(trend[, c("strength", "level", "run_count")])
tail(wyx_colours(trend))
}
