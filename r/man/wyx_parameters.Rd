\name{wyx_parameters}
\alias{wyx_parameters}
\title{The indicator's parameters as the library's table holds them}
\description{One row per parameter of \code{\link{wyx_trend}}: its name, the record slot it
fills, its kind, the value sent by default (colours as the platform's 24-bit values, red in bits
0 to 7; the bar type as its code) and the library's lower limit (NA for none).}
\usage{wyx_parameters()}
\value{A data frame with the columns \code{name}, \code{slot}, \code{kind}, \code{sent} and
\code{minimum}.}
\examples{
wyx_parameters()
}
