# Cost of wyxtrend::wyx_trend per bar against the core's own per-bar cost on the same bars.
#
#   scripts/install-r.sh --library build/r-lib
#   R_LIBS=build/r-lib Rscript bench/r_bench.R [rounds]
#
# For TTR's ttrc (5,550 daily bars, as an xts) and the bundled sample (3,000 daily bars, as a data
# frame) it prints the time per bar of wyx_trend() (xts or data frame in, xts out: columns found,
# dates turned into the record's date and time, checks, results laid out) and of the core alone
# (the same records, filled beforehand, through the trend update with a store of its own), each
# the least of `rounds` runs taken in turn, and their ratio (the target is at most 1.3); then, for
# scale, TTR's ADX over the same xts.
suppressPackageStartupMessages({
    library(wyxtrend)
    library(xts)
})

rounds <- as.integer(commandArgs(trailingOnly = TRUE)[1])
if (is.na(rounds)) rounds <- 200L

clock <- wyxtrend:::.wyx_clock

# The core's seconds for one run over the bars of x (an xts), as wyx_trend() would send them.
core_run <- function(x) {
    p <- wyxtrend:::.parameters(20, 3, 0, 25, 100, "daily", 1, "SERIES", "#00A03A", "#909090",
                                "#E02828")
    stamps <- wyxtrend:::.stamps_of_xts(x)
    function() wyxtrend:::.wyx_core_seconds(p, stamps$wall, x, 1:5, 2L)
}

# wyx_trend() over data and the core over the same bars, taken in turn in every round so that a
# busy moment of the machine falls on both alike, each twice in a row (the second run finds the
# heap as the first left it); the least time of each.
report <- function(label, data, as_xts) {
    n <- NROW(data)
    whole <- function() wyx_trend(data)
    core <- core_run(as_xts)
    best <- rep(Inf, 2)
    for (r in seq_len(rounds)) {
        for (k in 1:2) {
            start <- clock()
            whole()
            best[1] <- min(best[1], clock() - start)
        }
        best[2] <- min(best[2], core())
    }
    per_bar <- best / n * 1e6
    cat(sprintf("%-28s %6d bars  wyx_trend %.3f us per bar  core %.3f us per bar  ratio %.2f\n",
                label, n, per_bar[1], per_bar[2], per_bar[1] / per_bar[2]))
}

data(ttrc, package = "TTR")
ttrc_xts <- xts(ttrc[, -1], order.by = ttrc$Date)
report("ttrc (xts)", ttrc_xts, ttrc_xts)

sample_file <- system.file("extdata", "sample_daily.csv", package = "wyxtrend")
sample <- utils::read.csv(sample_file)
sample$Date <- as.Date(sample$Date)
sample_xts <- xts(as.matrix(sample[, c("Open", "High", "Low", "Close", "Volume")]),
                  order.by = sample$Date)
report("bundled sample (data frame)", sample, sample_xts)
report("bundled sample (xts)", sample_xts, sample_xts)

adx <- function() TTR::ADX(ttrc_xts[, c("High", "Low", "Close")])
best <- Inf
for (r in seq_len(rounds)) {
    start <- clock()
    adx()
    best <- min(best, clock() - start)
}
cat(sprintf("%-28s %6d bars  TTR::ADX %.3f us per bar\n", "ttrc (xts)", NROW(ttrc_xts),
            best / NROW(ttrc_xts) * 1e6))
