# Checks the replay tool's HTML chart: a page of its own (the chart library and its licence
# inlined, nothing loaded from elsewhere) with one bar in its data block for every row of the
# results CSV.
#
#   cmake -DPAGE=<chart.html> -DRESULTS=<results.csv> -P check-html-page.cmake
file(READ ${PAGE} page)
foreach(needle "<!DOCTYPE html>" "createChart" "Apache License")
  string(FIND "${page}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} holds no ${needle}")
  endif()
endforeach()
string(FIND "${page}" "src=\"" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${PAGE} loads something from elsewhere")
endif()

set(data_tag "<script id=\"wyx-data\" type=\"application/json\">")
string(FIND "${page}" "${data_tag}" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no data block")
endif()
string(SUBSTRING "${page}" ${start} -1 data)
string(FIND "${data}" "</script>" end)
string(SUBSTRING "${data}" 0 ${end} data)
# Each bar is an array on a line of its own in the "bars" array; counted by length, as a list
# would take the brackets for quoting.
string(REPLACE "\n[" "" joined "${data}")
string(LENGTH "${data}" with)
string(LENGTH "${joined}" without)
math(EXPR bars "(${with} - ${without}) / 2")

file(STRINGS ${RESULTS} rows)
list(LENGTH rows rows)
math(EXPR rows "${rows} - 1")
if(NOT bars EQUAL rows)
  message(FATAL_ERROR "${PAGE} holds ${bars} bars, ${RESULTS} ${rows} rows")
endif()
message(STATUS "${bars} bars, as many as the results' rows")
