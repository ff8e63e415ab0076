# WYX Trend over xts series and data frames, and one bar at a time.
#
# The library's core is linked into the package: results are the floats the library gives the
# platform, bit for bit. Everything that names a parameter, a result column or a bar type comes
# from the library's own tables (.wyx_tables()), read once at load.

.state <- new.env(parent = emptyenv())

.onLoad <- function(libname, pkgname) {
    .state$tables <- .wyx_tables()
    # The platform's values of the colours named so far: col2rgb once per name.
    .state$colours <- new.env(parent = emptyenv())
}

.tables <- function() .state$tables

# ---- columns ------------------------------------------------------------------------------------

# The column of each role among names: list(date, open, high, low, close, volume), NULL for
# none. An R error as the replay tool gives it for a missing or doubled column.
.columns_of <- function(names, with_date) {
    numbers <- .wyx_columns(names, with_date)
    columns <- as.list(numbers)
    names(columns) <- c("date", "open", "high", "low", "close", "volume")
    columns[numbers == 0L] <- list(NULL)
    columns
}

# ---- stamps -------------------------------------------------------------------------------------

.utc_zones <- c("UTC", "GMT", "Etc/UTC", "Etc/GMT", "UCT", "Zulu")

# Wall-clock seconds since 1970 of times in seconds since 1970 UTC, in zone tz ("" for the
# session's zone): as they stand in UTC, else from the calendar fields of the zone.
.wall_of_instants <- function(seconds, tz) {
    if (length(tz) == 1L && tz %in% .utc_zones) return(seconds)
    lt <- as.POSIXlt(.POSIXct(seconds, tz = if (length(tz)) tz else ""))
    .wyx_wall_seconds(lt$year, lt$mon, lt$mday, lt$hour, lt$min, lt$sec)
}

# list(wall = wall-clock seconds, has_time, index) of a vector of Dates or POSIXct times: the
# index as xts keeps one (seconds since 1970 UTC with the class and zone, as xts() makes it),
# converted once, and the wall-clock seconds from it (the index itself for Dates and UTC).
.stamps_of <- function(values) {
    if (inherits(values, "Date")) {
        index <- unclass(values) * 86400
        attr(index, "tzone") <- "UTC"
        attr(index, "tclass") <- "Date"
        return(list(wall = index, has_time = FALSE, index = index))
    }
    if (inherits(values, "POSIXct")) {
        zone <- attr(values, "tzone")
        index <- as.numeric(values)
        attr(index, "tzone") <- if (is.null(zone)) "" else zone
        attr(index, "tclass") <- c("POSIXct", "POSIXt")
        return(list(wall = .wall_of_instants(index, zone), has_time = TRUE, index = index))
    }
    stop("expected dates of class Date or POSIXct, found ", paste(class(values), collapse = "/"),
         call. = FALSE)
}

# The same for the index of an xts, read as the numbers xts keeps (seconds since 1970 UTC).
.stamps_of_xts <- function(x) {
    seconds <- attr(x, "index")
    class <- attr(seconds, "tclass")
    if (is.null(class)) class <- xts::tclass(x)
    if ("Date" %in% class) {
        return(list(wall = seconds, has_time = FALSE))
    }
    if ("POSIXct" %in% class) {
        zone <- attr(seconds, "tzone")
        if (is.null(zone)) zone <- xts::tzone(x)
        return(list(wall = .wall_of_instants(seconds, zone), has_time = TRUE))
    }
    stop("expected an index of Dates or POSIXct times, found one of class ",
         paste(class, collapse = "/"), call. = FALSE)
}

# ---- parameters ---------------------------------------------------------------------------------

# A colour (an R colour name or "#RRGGBB") as the platform's 24-bit value: red in bits 0 to 7.
.colour_value <- function(name, colour) {
    if (is.character(colour) && length(colour) == 1L && !is.na(colour)) {
        known <- .state$colours[[colour]]
        if (!is.null(known)) return(known)
    }
    rgb <- tryCatch(grDevices::col2rgb(colour), error = function(e) NULL)
    if (length(colour) != 1L || is.null(rgb) || is.na(colour)) {
        stop(sprintf("%s must be a colour such as \"#00A03A\", not %s", name, deparse(colour)),
             call. = FALSE)
    }
    value <- as.integer(rgb[1L] + rgb[2L] * 256 + rgb[3L] * 65536)
    if (is.character(colour)) .state$colours[[colour]] <- value
    value
}

# The parameters as the compiled side takes them, which checks them; colours as the platform's.
.parameters <- function(window, smoothing, weight_curve, sensitivity, close_weight, bar_type,
                        interval, symbol, up_colour, neutral_colour, down_colour) {
    list(window = window, smoothing = smoothing, weight_curve = weight_curve,
         sensitivity = sensitivity, close_weight = close_weight, bar_type = bar_type,
         interval = interval, symbol = symbol,
         up_colour = .colour_value("up_colour", up_colour),
         neutral_colour = .colour_value("neutral_colour", neutral_colour),
         down_colour = .colour_value("down_colour", down_colour))
}

# ---- the whole history --------------------------------------------------------------------------

# An xts: the class and a numeric index (the index's class is checked where it is read).
.is_xts <- function(x) inherits(x, "xts") && is.numeric(attr(x, "index"))

# The bars of x: wall-clock seconds and whether they have times, the prices as the compiled side
# reads them (an xts's numeric matrix as it stands, or a data frame's columns), the column
# numbers of open, high, low, close and volume (0 for none), their names for the messages, and
# the index of the results.
.bars_of <- function(x) {
    # The attributes read as they stand: colnames() and xts::is.xts() take microseconds a call.
    if (.is_xts(x)) {
        names <- attr(x, "dimnames")[[2L]]
        if (is.null(names)) names <- rep("", NCOL(x))
        numbers <- .wyx_columns(names, FALSE)[2:6]
        if (!is.double(x)) {
            if (!is.numeric(x)) stop("the xts must hold numbers", call. = FALSE)
            storage.mode(x) <- "double"
        }
        stamps <- .stamps_of_xts(x)
        data <- x
        index <- attr(x, "index")
    } else if (is.data.frame(x)) {
        names <- names(x)
        columns <- .wyx_columns(names, TRUE)
        numbers <- columns[2:6]
        dates <- x[[columns[[1L]]]]
        stamps <- .stamps_of(dates)
        data <- unclass(x)
        for (i in numbers[numbers > 0L]) {
            if (is.double(data[[i]])) next
            if (!is.numeric(data[[i]])) {
                stop(sprintf("column %d (%s): expected numbers, found values of class %s", i,
                             names[[i]], class(data[[i]])[1L]), call. = FALSE)
            }
            data[[i]] <- as.double(data[[i]])
        }
        index <- stamps$index
    } else {
        stop("x must be an xts or a data frame with Open, High, Low and Close columns, not ",
             class(x)[1L], call. = FALSE)
    }
    list(stamps = stamps, data = data, numbers = numbers,
         names = c(names[numbers[1:4]], if (numbers[5L]) names[numbers[5L]] else ""),
         index = index)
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
    # The results' xts is made around the one matrix the compiled side fills.
    .wyx_compute(p, stamps$wall, bars$data, bars$numbers, bars$names, stamps$has_time,
                 bars$index)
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
    if (.is_xts(bar)) {
        if (NROW(bar) != 1L) stop("a bar is one row, this xts has ", NROW(bar), call. = FALSE)
        columns <- .columns_of(colnames(bar), FALSE)
        stamps <- .stamps_of_xts(bar)
        values <- as.numeric(unclass(bar))
        names <- colnames(bar)
    } else if (is.data.frame(bar) || is.list(bar)) {
        if (is.data.frame(bar) && nrow(bar) != 1L) {
            stop("a bar is one row, this data frame has ", nrow(bar), call. = FALSE)
        }
        names <- names(bar)
        columns <- .columns_of(names, TRUE)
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
