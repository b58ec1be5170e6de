# The training run of the profile-guided build (see pgo.cmake): the instrumented potlamp on every
# example scenario with both outputs, and a long plain run. Expects POTLAMP, EXAMPLES,
# PROFILE_DIR and WORK_DIR. A fresh profile each time, so that a build never mixes two.
file(REMOVE_RECURSE ${PROFILE_DIR} ${WORK_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR} ${WORK_DIR})

function(train)
  execute_process(COMMAND ${POTLAMP} ${ARGN} RESULT_VARIABLE status OUTPUT_FILE ${WORK_DIR}/console.txt
                  ERROR_FILE ${WORK_DIR}/errors.txt)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "training run failed (${status}): potlamp ${shown}")
  endif()
endfunction()

train(--for 1200s --quiet)
file(GLOB scenarios ${EXAMPLES}/*.scenario)
foreach(scenario ${scenarios})
  train(--scenario ${scenario} --for 120s --quiet --trace ${WORK_DIR}/run.jsonl --vcd ${WORK_DIR}/run.vcd)
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
