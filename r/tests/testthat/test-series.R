# The incremental form: one bar at a time, as the platform calls the library.

test_that("a series fed bar by bar gives the results of the whole history", {
    ttrc <- ttrc_frame()[1:120, ]
    x <- xts::xts(ttrc[, -1], order.by = ttrc$Date)
    whole <- wyx_trend(x, window = 14)
    series <- wyx_series(window = 14)
    for (i in seq_len(nrow(x))) {
        result <- series$update(x[i])
        if (i <= 14) {
            expect_null(result)
            next
        }
        row <- whole[i]
        expect_identical(result$strength, as.numeric(row[, "strength"]))
        expect_identical(result$momentum_average, as.numeric(row[, "momentum_average"]))
        expect_identical(result$level, as.integer(row[, "level"]))
        expect_identical(result$run_count, as.integer(row[, "run_count"]))
        expect_identical(result$colour, wyx_colours(row))
    }
    expect_equal(series$bar_number(), 120L)
})

test_that("a forming bar sent again gives the replay tool's intrabar results", {
    ttrc <- ttrc_frame()[1:80, ]
    run <- replay(write_bars(ttrc), "--intrabar", "3")
    calls <- run$results
    series <- wyx_series()
    last <- 0
    for (k in seq_len(nrow(calls))) {
        number <- as.integer(calls$bar_number[k])
        bar <- list(Date = as.Date(calls$date[k]), Open = as.numeric(calls$open[k]),
                    High = as.numeric(calls$high[k]), Low = as.numeric(calls$low[k]),
                    Close = as.numeric(calls$close[k]))
        result <- series$update(bar, same_bar = number == last)
        last <- number
        if (calls$strength[k] == "") {
            expect_null(result)
        } else {
            expect_identical(wyxtrend:::.wyx_float_bits(result$strength),
                             wyxtrend:::.wyx_float_bits_of_text(calls$strength[k]))
            expect_identical(result$same_bar, as.integer(calls$same_bar[k]))
            expect_identical(result$colour, calls$colour[k])
        }
    }
})

test_that("a bar out of order is refused and leaves the series as it was", {
    series <- wyx_series(window = 3)
    bar <- function(day, close) {
        list(date = as.Date("2024-01-01") + day, open = close, high = close + 1, low = close - 1,
             close = close)
    }
    for (day in 1:5) series$update(bar(day, 100 + day))
    expect_error(series$update(bar(5, 1)),
                 "expected a bar later than the newest one (2024-01-06), found 2024-01-06",
                 fixed = TRUE)
    expect_error(series$update(bar(3, 1)), "found 2024-01-04", fixed = TRUE)
    expect_error(series$update(bar(7, 1), same_bar = TRUE),
                 "same_bar = TRUE sends the newest bar again, of 2024-01-06", fixed = TRUE)
    expect_error(series$update(bar(6, NA)), "open: expected a number, found NA", fixed = TRUE)
    expect_equal(series$bar_number(), 5L)
    fresh <- wyx_series(window = 3)
    for (day in 1:6) expected <- fresh$update(bar(day, 100 + day))
    expect_identical(series$update(bar(6, 106)), expected)
})

test_that("the package writes no settings file, log or folder", {
    state <- tempfile("state-")
    dir.create(state)
    old <- Sys.getenv(c("XDG_STATE_HOME", "QEN_WYX_HOME"), unset = NA)
    on.exit(for (name in names(old)) {
        if (is.na(old[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(old[name]))
    })
    Sys.setenv(XDG_STATE_HOME = state, QEN_WYX_HOME = state)
    ttrc <- ttrc_frame()[1:60, ]
    wyx_trend(ttrc, symbol = "NOFILES")
    series <- wyx_series(symbol = "NOFILES")
    series$update(ttrc[1, ])
    expect_identical(list.files(state, recursive = TRUE, all.files = TRUE), character())
})
