\name{wyx_colours}
\alias{wyx_colours}
\title{The bar colours of results as "#RRGGBB" texts}
\description{The \code{colour} column of \code{\link{wyx_trend}}'s results as \code{"#RRGGBB"}
texts, NA where there is no result: ready for R's plotting functions.}
\usage{wyx_colours(results)}
\arguments{\item{results}{results of \code{\link{wyx_trend}} (or rows of them).}}
\value{A character vector with one colour per row.}
\examples{
bars <- read.csv(system.file("extdata", "sample_daily.csv", package = "wyxtrend"))
bars$Date <- as.Date(bars$Date)
table(wyx_colours(wyx_trend(bars)))[1:3]
}
