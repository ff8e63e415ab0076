# WYX Trend over xts series and data frames, and one bar at a time.
#
# The library's core is linked into the package: results are the floats the library gives the
# platform, bit for bit. Everything that names a parameter, a result column or a bar type comes
# from the library's own tables (.wyx_tables()), read once at load.

.state <- new.env(parent = emptyenv())

.onLoad <- function(libname, pkgname) {
    .state$tables <- .wyx_tables()
}

.tables <- function() .state$tables

# Integers travel to the library as floats, which hold every integer up to this one exactly.
.largest_exact_integer <- 16777216

# ---- columns ------------------------------------------------------------------------------------

# The role of a column name as the replay tool reads a header: case-blind, also "<CLOSE>" and
# "AAPL.Close" (the part after the last dot, for names without blanks); "" for none.
.role_of_name <- function(name) {
    name <- tolower(trimws(name))
    name <- sub("^<(.*)>$", "\\1", name)
    role <- .role_of_word(name)
    if (role == "" && grepl(".", name, fixed = TRUE) && !grepl(" ", name, fixed = TRUE)) {
        role <- .role_of_word(sub("^.*\\.", "", name))
    }
    role
}

.role_of_word <- function(word) {
    switch(word,
           date = , day = , index = , datetime = , timestamp = "date",
           open = "open", high = "high", low = "low", close = "close",
           last = , price = "price",
           volume = , vol = "volume",
           "")
}

# The column number of each role in names: list(date, open, high, low, close, volume), NA for
# a role without a column. An R error as the replay tool gives it for a missing or doubled one.
.map_columns <- function(names, with_date) {
    found <- list()
    for (i in seq_along(names)) {
        role <- .role_of_name(names[[i]])
        if (role == "" || (role == "date" && !with_date)) next
        if (!is.null(found[[role]])) {
            stop(sprintf("expected one column for the %s, found two: column %d (%s) and column %d (%s)",
                         role, found[[role]], names[[found[[role]]]], i, names[[i]]), call. = FALSE)
        }
        found[[role]] <- i
    }
    # "Last" or "Price" serves as the close only where there is no "Close".
    if (is.null(found$close)) found$close <- found$price
    expected <- if (with_date) "Date, Open, High, Low, Close (Volume optional)"
                else "Open, High, Low, Close (Volume optional)"
    roles <- c(if (with_date) "date", "open", "high", "low", "close")
    for (role in roles) {
        if (is.null(found[[role]])) {
            stop(sprintf("expected a column for the %s, naming %s; the data has the columns %s",
                         role, expected, paste(names, collapse = ", ")), call. = FALSE)
        }
    }
    found
}

# ---- stamps -------------------------------------------------------------------------------------

.utc_zones <- c("UTC", "GMT", "Etc/UTC", "Etc/GMT", "UCT", "Zulu")

# Wall-clock seconds since 1970 of times in seconds since 1970 UTC, in zone tz ("" for the
# session's zone): as they stand in UTC, else from the calendar fields of the zone.
.wall_of_instants <- function(seconds, tz) {
    if (length(tz) == 1L && tz %in% .utc_zones) return(as.numeric(seconds))
    lt <- as.POSIXlt(.POSIXct(seconds, tz = if (length(tz)) tz else ""))
    .wyx_wall_seconds(lt$year, lt$mon, lt$mday, lt$hour, lt$min, lt$sec)
}

# list(wall = wall-clock seconds, has_time) of a vector of Dates or POSIXct times.
.stamps_of <- function(values) {
    if (inherits(values, "Date")) {
        return(list(wall = unclass(values) * 86400, has_time = FALSE))
    }
    if (inherits(values, "POSIXct")) {
        return(list(wall = .wall_of_instants(unclass(values), attr(values, "tzone")),
                    has_time = TRUE))
    }
    stop("expected dates of class Date or POSIXct, found ", paste(class(values), collapse = "/"),
         call. = FALSE)
}

# The same for the index of an xts, read as the numbers xts keeps (seconds since 1970 UTC).
.stamps_of_xts <- function(x) {
    class <- xts::tclass(x)
    seconds <- xts::.index(x)
    if ("Date" %in% class) {
        return(list(wall = as.numeric(seconds), has_time = FALSE))
    }
    if ("POSIXct" %in% class) {
        return(list(wall = .wall_of_instants(seconds, xts::tzone(x)), has_time = TRUE))
    }
    stop("expected an index of Dates or POSIXct times, found one of class ",
         paste(class, collapse = "/"), call. = FALSE)
}

# ---- parameters ---------------------------------------------------------------------------------

.check_whole <- function(name, value) {
    ok <- is.numeric(value) && length(value) == 1L && !is.na(value) && value == round(value) &&
        abs(value) <= .largest_exact_integer
    if (!ok) {
        stop(sprintf("%s must be a whole number from -%d to %d, not %s", name,
                     .largest_exact_integer, .largest_exact_integer, deparse(value)),
             call. = FALSE)
    }
    as.integer(value)
}

.check_finite <- function(name, value) {
    if (!is.numeric(value) || length(value) != 1L || !is.finite(value)) {
        stop(sprintf("%s must be a finite number, not %s", name, deparse(value)), call. = FALSE)
    }
    as.numeric(value)
}

# A colour (an R colour name or "#RRGGBB") as the platform's 24-bit value: red in bits 0 to 7.
.colour_value <- function(name, colour) {
    rgb <- tryCatch(grDevices::col2rgb(colour), error = function(e) NULL)
    if (length(colour) != 1L || is.null(rgb) || is.na(colour)) {
        stop(sprintf("%s must be a colour such as \"#00A03A\", not %s", name, deparse(colour)),
             call. = FALSE)
    }
    as.integer(rgb[1L] + rgb[2L] * 256 + rgb[3L] * 65536)
}

.bar_type_code <- function(bar_type) {
    types <- .tables()$bar_types
    if (is.numeric(bar_type)) return(.check_whole("bar_type", bar_type))
    code <- if (is.character(bar_type) && length(bar_type) == 1L) types[tolower(bar_type)]
    if (length(code) != 1L || is.na(code)) {
        stop(sprintf("unknown bar type %s; one of %s", deparse(bar_type),
                     paste(names(types), collapse = ", ")), call. = FALSE)
    }
    unname(code)
}

# The parameters as the compiled side takes them.
.parameters <- function(window, smoothing, weight_curve, sensitivity, close_weight, bar_type,
                        interval, symbol, up_colour, neutral_colour, down_colour) {
    if (!is.character(symbol) || length(symbol) != 1L || is.na(symbol) || !nzchar(symbol) ||
        nchar(symbol, "bytes") > 256L) {
        stop("symbol must be one text of 1 to 256 characters", call. = FALSE)
    }
    list(window = .check_whole("window", window),
         smoothing = .check_whole("smoothing", smoothing),
         weight_curve = .check_finite("weight_curve", weight_curve),
         sensitivity = .check_finite("sensitivity", sensitivity),
         close_weight = .check_finite("close_weight", close_weight),
         bar_type = .bar_type_code(bar_type),
         interval = .check_whole("interval", interval),
         symbol = symbol,
         up_colour = .colour_value("up_colour", up_colour),
         neutral_colour = .colour_value("neutral_colour", neutral_colour),
         down_colour = .colour_value("down_colour", down_colour))
}

# ---- the whole history --------------------------------------------------------------------------

# The bars of x: wall-clock seconds, whether they have times, the price columns, their numbers
# and names for the messages, and the index to put the results on.
.bars_of <- function(x) {
    if (xts::is.xts(x)) {
        names <- colnames(x)
        if (is.null(names)) names <- rep("", NCOL(x))
        columns <- .map_columns(names, with_date = FALSE)
        if (!is.numeric(x)) stop("the xts must hold numbers", call. = FALSE)
        stamps <- .stamps_of_xts(x)
        data <- unclass(x)
        column <- function(i) as.numeric(data[, i])
    } else if (is.data.frame(x)) {
        names <- names(x)
        columns <- .map_columns(names, with_date = TRUE)
        stamps <- .stamps_of(x[[columns$date]])
        column <- function(i) {
            if (!is.numeric(x[[i]])) {
                stop(sprintf("column %d (%s): expected numbers, found values of class %s", i,
                             names[[i]], class(x[[i]])[1L]), call. = FALSE)
            }
            as.numeric(x[[i]])
        }
    } else {
        stop("x must be an xts or a data frame with Open, High, Low and Close columns, not ",
             class(x)[1L], call. = FALSE)
    }
    roles <- c("open", "high", "low", "close", "volume")
    numbers <- vapply(roles, function(r) if (is.null(columns[[r]])) 0L else as.integer(columns[[r]]),
                      integer(1))
    list(stamps = stamps,
         prices = lapply(roles[1:4], function(r) column(columns[[r]])),
         volume = if (is.null(columns$volume)) NULL else column(columns$volume),
         numbers = numbers,
         names = ifelse(numbers > 0, names[pmax(numbers, 1L)], ""),
         date = if (!xts::is.xts(x)) x[[columns$date]])
}

wyx_trend <- function(x, window = 20, smoothing = 3, weight_curve = 0, sensitivity = 25,
                      close_weight = 100, bar_type = NULL, interval = NULL, symbol = "SERIES",
                      up_colour = "#00A03A", neutral_colour = "#909090",
                      down_colour = "#E02828") {
    bars <- .bars_of(x)
    stamps <- bars$stamps
    # Without a bar type, the spacing of the first rows tells it, as the replay tool does;
    # an interval given alone keeps the type.
    if (is.null(bar_type) || is.null(interval)) {
        spaced <- .wyx_spacing(stamps$wall, stamps$has_time)
        if (is.null(bar_type)) {
            bar_type <- spaced[[1L]]
            if (is.null(interval)) interval <- spaced[[2L]]
        }
        if (is.null(interval)) interval <- .parameter_default("interval")
    }
    p <- .parameters(window, smoothing, weight_curve, sensitivity, close_weight, bar_type,
                     interval, symbol, up_colour, neutral_colour, down_colour)
    results <- .wyx_compute(p, stamps$wall, bars$prices[[1L]], bars$prices[[2L]],
                            bars$prices[[3L]], bars$prices[[4L]], bars$volume, bars$numbers,
                            bars$names, stamps$has_time)
    if (xts::is.xts(x)) {
        return(xts::.xts(results, xts::.index(x), tclass = xts::tclass(x), tzone = xts::tzone(x)))
    }
    xts::xts(results, order.by = bars$date)
}

wyx_colours <- function(results) {
    values <- as.numeric(results[, "colour"])
    out <- rep(NA_character_, length(values))
    have <- !is.na(values)
    out[have] <- sprintf("#%06X", as.integer(values[have]))
    out
}

.parameter_default <- function(name) {
    table <- .tables()$parameters
    table$sent[table$name == name]
}

wyx_parameters <- function() {
    table <- .tables()$parameters
    table[table$name != "quiet", , drop = FALSE]
}

# ---- one bar at a time --------------------------------------------------------------------------

# The stamp and prices of one bar: a one-row xts, a one-row data frame, or a named list or
# vector with date (or datetime, timestamp, index), open, high, low, close and an optional volume.
.one_bar <- function(bar) {
    if (xts::is.xts(bar)) {
        if (NROW(bar) != 1L) stop("a bar is one row, this xts has ", NROW(bar), call. = FALSE)
        columns <- .map_columns(colnames(bar), with_date = FALSE)
        stamps <- .stamps_of_xts(bar)
        values <- as.numeric(unclass(bar))
        names <- colnames(bar)
    } else if (is.data.frame(bar) || is.list(bar)) {
        if (is.data.frame(bar) && nrow(bar) != 1L) {
            stop("a bar is one row, this data frame has ", nrow(bar), call. = FALSE)
        }
        names <- names(bar)
        columns <- .map_columns(names, with_date = TRUE)
        stamps <- .stamps_of(bar[[columns$date]])
        values <- vapply(seq_along(bar), function(i) {
            v <- bar[[i]]
            if (is.numeric(v) && length(v) == 1L) as.numeric(v) else NA_real_
        }, numeric(1))
    } else {
        stop("a bar is a one-row xts or data frame, or a named list", call. = FALSE)
    }
    roles <- c("open", "high", "low", "close")
    prices <- c(vapply(roles, function(r) values[[columns[[r]]]], numeric(1)),
                if (is.null(columns$volume)) 0 else values[[columns$volume]])
    labels <- c(vapply(roles, function(r) names[[columns[[r]]]], character(1)), "volume")
    list(wall = stamps$wall, has_time = stamps$has_time, prices = unname(prices),
         names = unname(labels))
}

wyx_series <- function(window = 20, smoothing = 3, weight_curve = 0, sensitivity = 25,
                       close_weight = 100, bar_type = "daily", interval = 1, symbol = "SERIES",
                       up_colour = "#00A03A", neutral_colour = "#909090",
                       down_colour = "#E02828") {
    p <- .parameters(window, smoothing, weight_curve, sensitivity, close_weight, bar_type,
                     interval, symbol, up_colour, neutral_colour, down_colour)
    pointer <- .wyx_series_new(p)
    self <- new.env(parent = emptyenv())
    self$update <- function(bar, same_bar = FALSE) {
        if (!is.logical(same_bar) || length(same_bar) != 1L || is.na(same_bar)) {
            stop("same_bar must be TRUE or FALSE", call. = FALSE)
        }
        one <- .one_bar(bar)
        .wyx_series_update(pointer, one$wall, one$prices, same_bar, one$has_time, one$names)
    }
    self$bar_number <- function() .wyx_series_bar_number(pointer)
    self$parameters <- p
    class(self) <- "wyx_series"
    self
}

print.wyx_series <- function(x, ...) {
    cat(sprintf("<wyx_series %s, window %d, %d bars>\n", x$parameters$symbol,
                x$parameters$window, x$bar_number()))
    invisible(x)
}
