# The package's results are the replay tool's, bit for bit.

test_that("the bundled sample gives the replay tool's results", {
    run <- replay(sample_file())
    expect_equal(run$status, 0L)
    bars <- utils::read.csv(sample_file())
    bars$Date <- as.Date(bars$Date)
    expect_same_results(wyx_trend(bars), run$results)
})

test_that("TTR's ttrc gives the replay tool's results, as an xts and as a data frame", {
    ttrc <- ttrc_frame()
    run <- replay(write_bars(ttrc, "ttrc"))
    expect_equal(run$status, 0L)
    x <- xts::xts(ttrc[, -1], order.by = ttrc$Date)
    results <- wyx_trend(x)
    expect_same_results(results, run$results)
    expect_identical(wyx_trend(ttrc), results)
})

test_that("other parameters give the replay tool's results for them", {
    ttrc <- ttrc_frame()[1:800, ]
    run <- replay(write_bars(ttrc), "--window", "35", "--smoothing", "1", "--weight-curve", "0.5",
                  "--sensitivity", "40", "--close-weight", "60", "--up-colour", "1E90FF",
                  "--neutral-colour", "FFFFFF", "--down-colour", "FF8C00")
    results <- wyx_trend(ttrc, window = 35, smoothing = 1, weight_curve = 0.5, sensitivity = 40,
                         close_weight = 60, up_colour = "#1E90FF", neutral_colour = "white",
                         down_colour = "darkorange")
    expect_same_results(results, run$results)
})

test_that("intraday bars get their bar type from the spacing, as the replay tool gives it", {
    # Two days of 5-minute bars in New York, written with their wall-clock times.
    stamps <- c(seq(as.POSIXct("2023-03-10 09:30", tz = "America/New_York"), by = 300,
                    length.out = 60),
                seq(as.POSIXct("2023-03-13 09:30", tz = "America/New_York"), by = 300,
                    length.out = 60))
    walk <- 100 + cumsum(sin(seq_along(stamps) / 7) + cos(seq_along(stamps) / 3))
    bars <- data.frame(Date = format(stamps, "%Y-%m-%d %H:%M:%S"), Open = walk,
                       High = walk + 0.6, Low = walk - 0.5, Close = walk + 0.1)
    run <- replay(write_bars(bars))
    expect_match(run$output, "bar type: intraday 5", fixed = TRUE, all = FALSE)
    x <- xts::xts(as.matrix(bars[, -1]), order.by = stamps)
    expect_same_results(wyx_trend(x), run$results)
    # Named as a bar type and interval instead, the same.
    expect_identical(wyx_trend(x, bar_type = "intraday", interval = 5), wyx_trend(x))
})

test_that("the library's own message for a bar type without a name is the R error", {
    ttrc <- ttrc_frame()[1:30, ]
    run <- replay(write_bars(ttrc, "SERIES"), "--bar-type", "7")
    expect_error(wyx_trend(ttrc, bar_type = 7), run$results$error[1], fixed = TRUE)
})

test_that("daily, weekly and monthly bars get their bar type from the spacing as the tool's", {
    ttrc <- ttrc_frame()
    for (case in list(list(step = 1, type = "daily"), list(step = 5, type = "weekly"),
                      list(step = 21, type = "monthly"))) {
        bars <- ttrc[seq(1, nrow(ttrc), by = case$step), ]
        run <- replay(write_bars(bars))
        expect_match(run$output, paste("bar type:", case$type), fixed = TRUE, all = FALSE)
        results <- wyx_trend(bars)
        expect_same_results(results, run$results)
        expect_identical(results, wyx_trend(bars, bar_type = case$type, interval = 1))
    }
})
