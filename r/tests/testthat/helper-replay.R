# The replay tool, whose results the package must give bit for bit: QEN_WYX_TOOL names it (the
# CI stage passes the one it built). Tests that need it are skipped without it.
replay_tool <- function() {
    tool <- Sys.getenv("QEN_WYX_TOOL")
    if (!nzchar(tool) || !file.exists(tool)) {
        skip("QEN_WYX_TOOL does not name the replay tool wyx; set it to compare with wyx replay")
    }
    tool
}

# Runs `wyx replay csv --record` with the extra arguments; list(status, output, results) with the
# results CSV read as texts (NULL when nothing was written). The library's files go to a
# folder of the test's own.
replay <- function(csv, ...) {
    tool <- replay_tool()
    out <- tempfile("replay-")
    home <- tempfile("home-")
    dir.create(home)
    output <- suppressWarnings(system2(tool, c("replay", shQuote(csv), "--record", "--no-chart",
                                               "-o", shQuote(out), ...),
                                       stdout = TRUE, stderr = TRUE,
                                       env = paste0("QEN_WYX_HOME=", shQuote(home))))
    status <- attr(output, "status")
    file <- file.path(out, paste0(tools::file_path_sans_ext(basename(csv)), ".csv"))
    results <- if (file.exists(file)) {
        utils::read.csv(file, colClasses = "character", na.strings = character())
    }
    list(status = if (is.null(status)) 0L else status, output = output, results = results)
}

# The tool's refusal of a file, without the "wyx: file:line: " in front.
refusal <- function(run) {
    line <- grep("^wyx: ", run$output, value = TRUE)[1]
    sub("^wyx: [^:]*:[0-9]+: ", "", line)
}

# Every result column of the package's results against the tool's, bit for bit: floats by their
# bits, whole numbers as numbers, colours as "#RRGGBB", and the same rows without a result.
expect_same_results <- function(results, tool_rows) {
    expect_equal(nrow(results), nrow(tool_rows))
    bits <- wyxtrend:::.wyx_float_bits
    text_bits <- wyxtrend:::.wyx_float_bits_of_text
    for (column in colnames(results)) {
        ours <- as.numeric(results[, column])
        theirs <- tool_rows[[column]]
        if (column == "colour") {
            expect_identical(wyx_colours(results), ifelse(theirs == "", NA_character_, theirs),
                             label = column)
        } else {
            expect_identical(bits(ours), text_bits(theirs), label = column)
        }
    }
}

# TTR's ttrc (5,550 daily bars) as a data frame, and written to a CSV file as R writes it.
ttrc_frame <- function() {
    env <- new.env()
    utils::data("ttrc", package = "TTR", envir = env)
    env$ttrc
}

write_bars <- function(frame, name = "bars") {
    file <- file.path(tempfile("bars-"), paste0(name, ".csv"))
    dir.create(dirname(file))
    utils::write.csv(frame, file, row.names = FALSE)
    file
}

sample_file <- function() system.file("extdata", "sample_daily.csv", package = "wyxtrend")
