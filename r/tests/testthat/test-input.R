# What wyx_trend reads: columns as quantmod names them, the indexes of xts, the bad rows.

ttrc_xts <- function(n = 200) {
    ttrc <- ttrc_frame()[seq_len(n), ]
    xts::xts(ttrc[, -1], order.by = ttrc$Date)
}

test_that("columns are found as quantmod and others name them", {
    x <- ttrc_xts()
    expected <- wyx_trend(x)
    named <- list(c("AAPL.Open", "AAPL.High", "AAPL.Low", "AAPL.Close", "AAPL.Volume"),
                  c("X.Open", "X.High", "X.Low", "X.Close", "X.Volume"),
                  c("open", "HIGH", "Low", "<CLOSE>", "Vol"))
    for (names in named) {
        renamed <- x
        colnames(renamed) <- names
        expect_identical(zoo::coredata(wyx_trend(renamed)), zoo::coredata(expected), label = names[1])
    }
    # Other columns (quantmod's Adjusted) are left alone, and the volume changes no result.
    wider <- cbind(x, AAPL.Adjusted = x[, "Close"] * 2)
    expect_identical(wyx_trend(wider), expected)
    expect_identical(wyx_trend(x[, 1:4]), expected)
})

test_that("the results are on the index of the bars, with NA in the warm-up", {
    x <- ttrc_xts(60)
    results <- wyx_trend(x, window = 20)
    expect_s3_class(results, "xts")
    expect_identical(zoo::index(results), zoo::index(x))
    expect_identical(colnames(results), c("momentum", "same_bar", "strength", "low_momentum",
                                          "close_momentum", "momentum_average",
                                          "normalised_momentum", "level", "colour",
                                          "strength_unlimited", "run_count", "direction",
                                          "level_percent"))
    expect_true(all(is.na(results[1:20, ])))
    expect_false(anyNA(results[21:60, ]))
    for (column in c("level", "run_count", "direction")) {
        values <- as.numeric(results[21:60, column])
        expect_identical(values, round(values), label = column)
    }
    expect_match(wyx_colours(results)[21:60], "^#[0-9A-F]{6}$")
})

test_that("the results are the xts that xts() makes of their matrix and the bars' index", {
    x <- ttrc_xts(40)
    new_york <- xts::xts(zoo::coredata(x), order.by = as.POSIXct("2024-03-01 09:30",
                                                              tz = "America/New_York") +
                                                   300 * (0:39))
    frame <- data.frame(Date = zoo::index(x), zoo::coredata(x))
    for (bars in list(x, new_york, frame)) {
        results <- wyx_trend(bars)
        dates <- if (is.data.frame(bars)) bars$Date else zoo::index(bars)
        expect_identical(results, xts::xts(zoo::coredata(results), order.by = dates))
    }
})

test_that("POSIXct indexes give the wall-clock time of their own zone", {
    x <- ttrc_xts(100)
    daily <- wyx_trend(x)
    for (zone in c("UTC", "America/New_York", "Asia/Tokyo")) {
        stamps <- as.POSIXct(paste(zoo::index(x), "16:00"), tz = zone)
        at <- xts::xts(zoo::coredata(x), order.by = stamps)
        expect_identical(zoo::coredata(wyx_trend(at)), zoo::coredata(daily), label = zone)
        expect_identical(xts::tzone(wyx_trend(at)), zone)
    }
})

test_that("bad input is refused with the replay tool's words", {
    ttrc <- ttrc_frame()[1:40, ]
    no_close <- ttrc[, c("Date", "Open", "High", "Low", "Volume")]
    expect_error(wyx_trend(no_close), "expected a column for the close", fixed = TRUE)
    expect_match(refusal(replay(write_bars(no_close))), "a column for the close", fixed = TRUE)

    huge <- ttrc
    huge$High[3] <- 1e39
    expect_error(wyx_trend(huge), paste("row 3 (1985-01-04): column 3 (High): expected a number",
                                        "within the range of a float, found 1e+39"), fixed = TRUE)
    huge <- ttrc
    huge$Volume[3] <- -1e39
    expect_error(wyx_trend(huge), "column 6 (Volume): expected a number within", fixed = TRUE)

    missing_low <- ttrc
    missing_low$Low[7] <- NA
    expect_error(wyx_trend(missing_low),
                 "row 7 (1985-01-10): column 4 (Low): expected a number, found NA", fixed = TRUE)
    expect_match(refusal(replay(write_bars(missing_low))),
                 "column 4 (Low): expected a number, found", fixed = TRUE)

    unordered <- ttrc[c(1:5, 7, 6, 8:40), ]
    ours <- tryCatch(wyx_trend(unordered), error = conditionMessage)
    theirs <- refusal(replay(write_bars(unordered)))
    # The tool counts lines of the file (the header is line 1), the package rows.
    expect_identical(sub("row 7 \\([0-9-]+\\): ", "", sub("on row 6", "on line 7", ours)),
                     sub("^column 1 \\(Date\\): ", "", theirs))

    twice <- cbind(ttrc, Close = ttrc$Close)
    expect_error(wyx_trend(twice),
                 "expected one column for the close, found two: column 5 (Close) and column 7 (Close)",
                 fixed = TRUE)
    expect_error(wyx_trend(as.matrix(ttrc[, -1])), "x must be an xts or a data frame")
})

test_that("bad parameters are refused before any bar", {
    x <- ttrc_xts(30)
    expect_error(wyx_trend(x, window = 2.5), "window must be a whole number")
    expect_error(wyx_trend(x, sensitivity = Inf), "sensitivity must be a finite number")
    expect_error(wyx_trend(x, bar_type = "hourly"), "unknown bar type \"hourly\"; one of tick")
    expect_error(wyx_trend(x, up_colour = "#12"), "up_colour must be a colour")
    expect_error(wyx_trend(x, symbol = ""), "symbol must be one text")
})
