library(testthat)
library(wyxtrend)

test_check("wyxtrend")
