# Runs check_dependencies.cmake on small made-up trees and fails unless every
# rule is caught and every allowed include passes. A case is path|text pairs
# (one file each; the first is the file the message must name) and the
# expected outcome: pass, fail, or fail:REGEX when the message must also
# match REGEX. A first field name:REGEX stands for the file: the message
# must match REGEX where it would name the file. (The texts hold no
# semicolons: they would split the case.)
# Run as: cmake -DCHECK_SCRIPT=<check_dependencies.cmake> -DWORK_DIR=<dir> -P this
cmake_minimum_required(VERSION 3.20)
set(cases
  "src/engine/a.cpp|#include <X11/Xlib.h>|fail"
  "src/dsp/b.h|  #  include <Xm/Xm.h>|fail"
  "src/engine/c.cpp|#include \"views/spectrogram/history.h\"|fail"
  "src/engine/d.cpp|#include \"views/analysis/average_window.h\"|fail"
  "src/analysis/model.h|#include <X11/Intrinsic.h>|fail"
  "src/engine/thing_window.cpp|// a window|fail"
  "src/files/weak.cpp|__attribute__((weak)) int f()|fail"
  "src/core/weak.h|#pragma weak f|fail"
  "src/CMakeLists.txt|target_link_options(k PRIVATE \"LINKER:--undefined=f\")|fail"
  "src/views/analysis/model_window.h|#include <X11/Intrinsic.h>|pass"
  "src/analysis/model.cpp|#include <X11/Intrinsic.h>|pass"
  "src/views/spectrogram/view.cpp|#include <X11/Xlib.h>|pass"
  "src/engine/e.cpp|#include \"engine/geometry.h\"|pass"
  # Through other project headers, found beside the includer or under src/.
  "src/engine/f.cpp|#include \"core/run_mode.h\"|src/core/run_mode.h|#include <X11/Intrinsic.h>|fail"
  "src/dsp/g.cpp|#include \"dsp/a.h\"|src/dsp/a.h|#include \"b.h\"|src/dsp/b.h|#include <Xm/Xm.h>|fail"
  "src/analysis/model.h|#include \"core/k.h\"|src/core/k.h|#include \"views/spectrogram/history.h\"|fail"
  "src/engine/h.cpp|#include \"core/k.h\"|src/core/k.h|#include \"views/analysis/average_window.h\"|src/views/analysis/average_window.h|// w|fail"
  "src/engine/i.cpp|#include \"core/k.h\"|src/core/k.h|#include \"../views/spectrogram/view.h\"|src/views/spectrogram/view.h|// v|fail"
  "src/engine/j.cpp|#include \"core/k.h\"|src/core/k.h|#include \"core/l.h\"|src/core/l.h|#include \"core/k.h\"|src/core/x.h|#include <X11/Xlib.h>|pass"
  "src/engine/k.cpp|#include \"views/sound/device_windows.h\"|fail"
  # Functions a window file defines: no model or engine file names them.
  "src/analysis/model.h|void draw_thing(int)|src/views/analysis/thing_window.cpp|void draw_thing(int n) {\n}|fail"
  "src/engine/l.cpp|void f() {\n  draw_thing(1)\n}|src/views/spectrogram/thing_window.cpp|namespace {\nint helper() { return 0 }\n}  // namespace\nvoid draw_thing(int) {}|fail"
  "src/analysis/m.cpp|int (*hook)() = draw_thing|src/views/analysis/thing_window.cpp|namespace w {\nint draw_thing() { return 1 }\n}|fail"
  "src/engine/n.h|inline void g() { sync_things() }|src/views/sound/device_windows.cpp|void sync_things()\n{\n}|fail"
  "src/analysis/o.cpp|void g() {\n  draw_thing()\n}|src/views/analysis/a_window.cpp|namespace {\nvoid draw_thing() {}\n}  // namespace|pass"
  "src/analysis/p.cpp|void g() { draw_thing() }|src/views/analysis/b_window.cpp|static void draw_thing() {\n}|pass"
  "src/engine/hooks.h|struct h { void (*draw_thing)() }|src/engine/q.cpp|void g() { hooks.draw_thing() }|src/views/spectrogram/c_window.cpp|void draw_thing() {}|pass"
  "src/analysis/r.cpp|namespace {\nvoid draw_thing() {}\n}\nvoid g() { draw_thing() }|src/views/analysis/d_window.cpp|void draw_thing() {}|pass"
  "src/engine/s.cpp|// draw_thing() is the window's\nconst char* t = \"draw_thing()\" /* draw_thing */|src/views/spectrogram/e_window.cpp|void draw_thing() {}|pass"
  "src/views/spectrogram/f.cpp|void g() { draw_thing() }|src/files/g.cpp|void h() { draw_thing() }|src/views/spectrogram/h_window.cpp|void draw_thing() {}|pass"
  # Includes go down the layers only: dsp, core, engine, models, sound, views, app.
  "src/dsp/u1.cpp|#include \"core/format.h\"|fail"
  "src/core/u2.cpp|#include \"engine/geometry.h\"|fail"
  "src/engine/u3.h|#include \"files/audio_file.h\"|fail"
  "src/engine/u4.cpp|#include \"app/config.h\"|fail"
  "src/files/u5.cpp|#include \"views/files/thing_window.h\"|src/views/files/thing_window.h|// a window|fail"
  "src/audio/u6.cpp|#include \"views/sound/pad_widgets.h\"|fail"
  "src/analysis/u7.cpp|#include \"audio/thing_window_entries.h\"|fail"
  "src/views/spectrogram/u8.cpp|#include \"app/startup.h\"|fail"
  "src/files/u10.cpp|#include \"audio/input_kind.h\"|fail"
  "src/analysis/u11.h|#include \"audio/play_engine.h\"|fail"
  "src/views/sound/u9_window.cpp|#include \"app/window_table.h\"|fail"
  # A model folder including the views, named with the header.
  "src/files/u12.cpp|#include \"views/files/thing.h\"|src/views/files/thing.h|// v|fail:src/files/u12.cpp: includes \"views/files/thing\\.h\", a file of the views layer"
  "src/audio/u13.h|#include \"views/common/rulers.h\"|fail:src/audio/u13.h: includes \"views/common/rulers\\.h\", a file of the views layer"
  # The two model folders never include each other.
  "src/files/u14.cpp|#include \"analysis/average.h\"|fail:includes \"analysis/average\\.h\", a file of src/analysis"
  "src/analysis/u15.cpp|#include \"files/audio_file.h\"|fail:includes \"files/audio_file\\.h\", a file of src/files"
  # A view file outside the views tree, whatever its folder.
  "src/analysis/level_window.cpp|// a window|fail:src/analysis/level_window\\.cpp: a view file outside the views tree"
  "src/files/tag_widgets.h|// widgets|fail:src/files/tag_widgets\\.h: a view file outside the views tree"
  "src/audio/mixer_window_parts.h|// parts|fail:a view file outside the views tree"
  "src/app/main_windows.cpp|// windows|fail:a view file outside the views tree"
  "src/core/d1.cpp|#include \"dsp/fft.h\"|pass"
  "src/engine/d2.cpp|#include \"core/format.h\"|pass"
  "src/files/d3.cpp|#include \"engine/geometry.h\"|pass"
  "src/audio/d4.cpp|#include \"files/audio_file.h\"|pass"
  "src/views/spectrogram/d5.cpp|#include \"analysis/average.h\"|pass"
  "src/views/analysis/d6_window.cpp|#include \"views/spectrogram/history.h\"|pass"
  "src/app/d7.cpp|#include \"views/spectrogram/stats.h\"|pass"
  "src/core/d8.cpp|#include \"d8.h\"|src/core/d8.h|// core|pass"
  "src/views/files/d9.cpp|#include \"views/common/rulers.h\"|pass"
  "src/views/sound/d10_widgets.h|#include \"audio/play_engine.h\"|pass"
  "src/audio/d11.cpp|#include \"analysis/average.h\"|pass")

# Functions of up to 150 lines, counted from the line of their name to the
# closing brace.
foreach(lines 150 151)
  math(EXPR body "${lines} - 2")
  string(REPEAT "  step()\n" ${body} steps)
  if(lines GREATER 150)
    set(expected "fail:src/analysis/long_${lines}\\.cpp:2: long_steps is 151 lines long, more than 150")
  else()
    set(expected pass)
  endif()
  list(APPEND cases "src/analysis/long_${lines}.cpp|// steps\nvoid long_steps(int n) {\n${steps}}|${expected}")
endforeach()

# Include cycles of up to 10 modules. Module k's header includes module
# k+1's and the last module's source closes the ring (a source and its
# header are one module); the message names every module of the cycle.
# Two cycles of 6 are two cycles, not one of 12.
foreach(ring 10 11 6+6)
  set(files "")
  set(modules "")
  string(REPLACE "+" ";" sizes "${ring}")
  set(first 1)
  foreach(size ${sizes})
    math(EXPR last "${first} + ${size} - 1")
    foreach(k RANGE ${first} ${last})
      math(EXPR next "${k} + 1")
      if(k EQUAL last)
        set(next ${first})
      endif()
      foreach(m k next)
        if(${m} LESS 10)
          set(${m} "0${${m}}")
        endif()
      endforeach()
      set(dir src/views/spectrogram)
      if(k EQUAL last)
        string(APPEND files "|${dir}/c${k}.h|// ring end|${dir}/c${k}.cpp|#include \"views/spectrogram/c${next}.h\"")
      else()
        string(APPEND files "|${dir}/c${k}.h|#include \"views/spectrogram/c${next}.h\"")
      endif()
      list(APPEND modules ${dir}/c${k})
    endforeach()
    math(EXPR first "${last} + 1")
  endforeach()
  if(ring EQUAL 11)
    list(JOIN modules " " named)
    list(APPEND cases "name:include cycle of 11 modules, more than 10: ${named}${files}|fail")
  else()
    string(SUBSTRING "${files}" 1 -1 files)
    list(APPEND cases "${files}|pass")
  endif()
endforeach()
set(failures "")
set(index 0)
foreach(c ${cases})
  string(REPLACE "|" ";" fields "${c}")
  list(POP_BACK fields expected)
  list(GET fields 0 path)
  if(path MATCHES "^name:(.*)$")
    list(POP_FRONT fields)
    set(named "${CMAKE_MATCH_1}")
  else()
    set(named "${path}")
  endif()
  list(GET fields 1 text)
  # Its first line names a case in the messages.
  string(REGEX REPLACE "\n.*" " ..." text "${text}")
  math(EXPR index "${index} + 1")
  set(tree ${WORK_DIR}/dependency_case_${index})
  file(REMOVE_RECURSE ${tree})
  while(fields)
    list(POP_FRONT fields file_path file_text)
    file(WRITE ${tree}/${file_path} "${file_text}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK_SCRIPT}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(message "")
  if(expected MATCHES "^fail:(.*)$")
    set(message "${CMAKE_MATCH_1}")
    set(expected fail)
  endif()
  if(expected STREQUAL "fail")
    if(result EQUAL 0)
      string(APPEND failures "  ${path} (${text}): not caught\n")
    elseif(NOT err MATCHES "${named}")
      string(APPEND failures "  ${path}: caught without naming the file:\n${err}\n")
    elseif(message AND NOT err MATCHES "${message}")
      string(APPEND failures "  ${path}: caught without saying \"${message}\":\n${err}\n")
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
