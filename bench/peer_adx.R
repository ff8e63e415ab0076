# TTR's ADX(14) over the peer benchmark's bars (bench/peer_bench.py): the whole series at once,
# as R computes an indicator.
#
#   Rscript bench/peer_adx.R <bars.csv> [runs]
#
# Prints "TTR <version> <ns per bar> <checksum>": the best of the runs; the checksum is the sum
# of the ADX values that exist.
suppressPackageStartupMessages(library(TTR))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript bench/peer_adx.R <bars.csv> [runs]")
runs <- if (length(args) >= 2) as.integer(args[2]) else 5L

bars <- read.csv(args[1], colClasses = c("character", rep("numeric", 4)))
hlc <- as.matrix(bars[, c("High", "Low", "Close")])

fastest <- Inf
checksum <- 0
for (run in seq_len(runs)) {
    start <- Sys.time()
    result <- ADX(hlc, n = 14)
    elapsed <- as.numeric(Sys.time() - start, units = "secs")
    fastest <- min(fastest, elapsed)
    checksum <- sum(result[, "ADX"], na.rm = TRUE)
}
cat(sprintf("TTR %s %.1f %.10g\n", as.character(packageVersion("TTR")),
            fastest / nrow(hlc) * 1e9, checksum))
