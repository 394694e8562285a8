# Runs check_dependencies.cmake on small made-up trees, one file each, and
# fails unless every rule is caught and every allowed include passes. (The
# texts hold no semicolons: they would split the case.)
# Run as: cmake -DCHECK_SCRIPT=<check_dependencies.cmake> -DWORK_DIR=<dir> -P this
set(cases
  "src/engine/a.cpp|#include <X11/Xlib.h>|fail"
  "src/dsp/b.h|  #  include <Xm/Xm.h>|fail"
  "src/engine/c.cpp|#include \"display/history.h\"|fail"
  "src/engine/d.cpp|#include \"analysis/average_window.h\"|fail"
  "src/analysis/model.h|#include <X11/Intrinsic.h>|fail"
  "src/engine/thing_window.cpp|// a window|fail"
  "src/files/weak.cpp|__attribute__((weak)) int f()|fail"
  "src/core/weak.h|#pragma weak f|fail"
  "src/CMakeLists.txt|target_link_options(k PRIVATE \"LINKER:--undefined=f\")|fail"
  "src/analysis/model_window.h|#include <X11/Intrinsic.h>|pass"
  "src/analysis/model.cpp|#include <X11/Intrinsic.h>|pass"
  "src/display/view.cpp|#include <X11/Xlib.h>|pass"
  "src/engine/e.cpp|#include \"engine/geometry.h\"|pass")
set(failures "")
set(index 0)
foreach(c ${cases})
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 path)
  list(GET fields 1 text)
  list(GET fields 2 expected)
  math(EXPR index "${index} + 1")
  set(tree ${WORK_DIR}/dependency_case_${index})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${path} "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK_SCRIPT}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "fail")
    if(result EQUAL 0)
      string(APPEND failures "  ${path} (${text}): not caught\n")
    elseif(NOT err MATCHES "${path}")
      string(APPEND failures "  ${path}: caught without naming the file:\n${err}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "  ${path} (${text}): refused:\n${err}\n")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
if(failures)
  message(FATAL_ERROR "The dependency check is wrong:\n${failures}")
endif()
message(STATUS "${index} cases checked")
