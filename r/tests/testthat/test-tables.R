# The package's defaults and names are the library's tables.

test_that("the defaults of wyx_trend and wyx_series are what the replay tool sends", {
    table <- wyx_parameters()
    sent <- stats::setNames(table$sent, table$name)
    for (f in list(wyx_trend, wyx_series)) {
        defaults <- formals(f)
        for (name in c("window", "smoothing", "weight_curve", "sensitivity", "close_weight")) {
            expect_equal(defaults[[name]], sent[[name]], label = name)
        }
        for (name in c("up_colour", "neutral_colour", "down_colour")) {
            rgb <- grDevices::col2rgb(defaults[[name]])
            expect_equal(rgb[1] + rgb[2] * 256 + rgb[3] * 65536, sent[[name]], label = name)
        }
    }
    expect_equal(wyxtrend:::.tables()$bar_types[[formals(wyx_series)$bar_type]], sent[["bar_type"]])
    expect_equal(formals(wyx_series)$interval, sent[["interval"]])
})
