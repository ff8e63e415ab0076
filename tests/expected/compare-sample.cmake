# Replays the bundled sample with wyx as scripts/run-sample.sh does (without the chart) and
# compares its results CSV with the stored one, byte for byte. The library's settings, logs and
# registry store go into the output folder.
#   cmake -DWYX=<tool> -DSAMPLE=<bars> -DOUT=<folder> -DEXPECTED=<stored CSV> -P compare-sample.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/home)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QEN_WYX_HOME=${OUT}/home QEN_REGISTRY_FILE=${OUT}/home/registry.ini
          ${WYX} replay ${SAMPLE} --no-chart --out ${OUT}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wyx replay failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/sample_daily.csv ${EXPECTED}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "the sample's results differ from ${EXPECTED}; see "
                      "diff ${EXPECTED} ${OUT}/sample_daily.csv "
                      "(scripts/regenerate-expected.sh writes the stored results anew)")
endif()
