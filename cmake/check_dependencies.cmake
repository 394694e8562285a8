# Fails when the layering of the sources is broken. A file's layer is its
# folder: src/dsp, src/core, src/engine, the models (src/files and
# src/analysis, then src/audio, which plays and routes files), the views
# (src/views and its subfolders), src/app (the composition root).
# - a file includes a file of a higher layer, or of the other folder of its
#   own layer (src/files and src/analysis never include each other), so the
#   folders stand in a strict order;
# - a views file (*_window.*, *_windows.*, *_window_*.*, *_widgets.*) lives
#   outside src/views;
# - a file under src/engine or src/dsp, or a header of src/analysis,
#   includes X (<X11/...>), Motif (<Xm/...>) or "views/...", directly or
#   through the project headers it includes (followed from the including
#   file's folder, then from src/);
# - a file under src/engine, src/dsp or src/analysis names a function that a
#   window file (*_window.cpp, *_windows.cpp under src/views) defines at
#   namespace scope: a header declaring it, a source calling it or taking
#   its address. Models and the engine reach windows through the view
#   registry or the engine's hooks record, whose members may share such
#   names;
# - a file under src/ declares a weak symbol, or a build file forces an
#   undefined symbol into the link;
# - a function of a source under src/ is over 150 lines long, or the
#   includes join more than 10 modules (a source and its header) in one
#   cycle: scripts/code_metrics.py --check counts both as its figures do,
#   so it needs python3.
# The compiler holds the X and Motif rule as well (src/CMakeLists.txt); this
# check also covers headers no source includes yet.
# Run as: cmake -DSOURCE_DIR=<tree> -P check_dependencies.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_dependencies: SOURCE_DIR not given")
endif()
set(src ${SOURCE_DIR}/src)

set(failures "")

file(GLOB_RECURSE view_named RELATIVE ${SOURCE_DIR} ${src}/*.h ${src}/*.cpp)
list(FILTER view_named INCLUDE REGEX "_windows?(_[a-z_]+)?\\.(h|cpp)$|_widgets\\.(h|cpp)$")
list(FILTER view_named EXCLUDE REGEX "^src/views/")
foreach(f ${view_named})
  string(APPEND failures "  ${f}: a view file outside the views tree (src/views)\n")
endforeach()

file(GLOB_RECURSE numeric_files RELATIVE ${SOURCE_DIR}
  ${src}/engine/*.h ${src}/engine/*.cpp ${src}/dsp/*.h ${src}/dsp/*.cpp)
file(GLOB model_headers RELATIVE ${SOURCE_DIR} ${src}/analysis/*.h)

set(layered ${numeric_files} ${model_headers})
foreach(f ${layered})
  # Breadth first through the project headers; through_<file> names the
  # path by which the file was first reached, for the message.
  set(queue ${f})
  set(seen ${f})
  unset(through_${f})
  while(queue)
    list(POP_FRONT queue current)
    file(STRINGS ${SOURCE_DIR}/${current} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(line MATCHES "<X11/|<Xm/|\"views/")
        string(APPEND failures "  ${f}: ${line}${through_${current}}\n")
      endif()
      if(NOT line MATCHES "^#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(name ${CMAKE_MATCH_1})
      get_filename_component(dir ${SOURCE_DIR}/${current} DIRECTORY)
      set(found "")
      foreach(candidate ${dir}/${name} ${src}/${name})
        if(EXISTS ${candidate} AND NOT IS_DIRECTORY ${candidate})
          set(found ${candidate})
          break()
        endif()
      endforeach()
      if(NOT found)
        continue()
      endif()
      cmake_path(NORMAL_PATH found)
      file(RELATIVE_PATH found ${SOURCE_DIR} ${found})
      if(found IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${found})
      # A views header is a fault in itself (reported above when named as
      # such); what it includes in turn is not followed.
      if(found MATCHES "^src/views/")
        if(NOT line MATCHES "\"views/")
          string(APPEND failures "  ${f}: ${line} (${found})${through_${current}}\n")
        endif()
        continue()
      endif()
      list(APPEND queue ${found})
      if(current STREQUAL f)
        set(through_${found} " (through ${found})")
      else()
        string(REGEX REPLACE "\\)$" " -> ${found})" through_${found} "${through_${current}}")
      endif()
    endforeach()
  endwhile()
endforeach()

# Text of a source with its comments, string and character literals removed,
# as lines in a list (semicolons become backquotes and square brackets
# parentheses, so that list handling leaves the lines whole).
function(code_lines path out)
  file(READ ${path} text)
  string(REPLACE "\\\\" "" text "${text}")
  string(REGEX REPLACE "\\\\[\"']" "" text "${text}")
  string(REGEX REPLACE "\"[^\"\n]*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "'[^'\n]'" "''" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  # Block comments, one at a time, their line breaks kept.
  while(1)
    string(FIND "${text}" "/*" open)
    if(open EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${open} before)
    math(EXPR after_open "${open} + 2")
    string(SUBSTRING "${text}" ${after_open} -1 rest)
    string(FIND "${rest}" "*/" close)
    if(close EQUAL -1)
      set(text "${before}")
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${close} comment)
    string(REGEX REPLACE "[^\n]" "" comment "${comment}")
    math(EXPR after_close "${close} + 2")
    string(SUBSTRING "${rest}" ${after_close} -1 rest)
    set(text "${before}${comment}${rest}")
  endwhile()
  string(REPLACE ";" "`" text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Names of the functions a source defines at namespace scope. With
# external_only, those of anonymous namespaces and static ones are left out.
function(defined_functions path external_only out)
  code_lines(${path} lines)
  set(names "")
  set(depth 0)
  set(namespaces "")   # depth at which each open namespace began, innermost last
  set(anonymous "")    # 1 for an anonymous one, in the same order
  set(header "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#")
      continue()
    endif()
    set(top 0)
    list(LENGTH namespaces open_namespaces)
    if(open_namespaces GREATER 0)
      list(GET namespaces -1 inner)
      math(EXPR inner "${inner} + 1")
      if(depth EQUAL inner)
        set(top 1)
      endif()
    elseif(depth EQUAL 0)
      set(top 1)
    endif()
    string(REGEX MATCHALL "{" opens "${line}")
    string(REGEX MATCHALL "}" closes "${line}")
    list(LENGTH opens open_count)
    list(LENGTH closes close_count)
    if(top)
      if(line MATCHES "^[ \t]*(inline[ \t]+)?namespace[ \t]*([A-Za-z0-9_:]*)[ \t]*{")
        list(APPEND namespaces ${depth})
        if("${CMAKE_MATCH_2}" STREQUAL "")
          list(APPEND anonymous 1)
        else()
          list(APPEND anonymous 0)
        endif()
      elseif(close_count GREATER 0 AND open_count EQUAL 0)
        set(header "")
      else()
        string(APPEND header " ${line}")
        if(open_count GREATER 0)
          string(REGEX REPLACE "{.*" "" head "${header}")
          set(name "")
          if(head MATCHES "^[^=(]*[^A-Za-z0-9_:]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
            set(name ${CMAKE_MATCH_1})
          endif()
          if(name AND NOT head MATCHES "^[ \t]*(static|struct|class|enum|union|typedef|using|extern)[^A-Za-z0-9_]")
            set(internal 0)
            if("1" IN_LIST anonymous)
              set(internal 1)
            endif()
            if(NOT external_only OR NOT internal)
              list(APPEND names ${name})
            endif()
          endif()
          set(header "")
        elseif(line MATCHES "`")
          set(header "")
        endif()
      endif()
    endif()
    math(EXPR depth "${depth} + ${open_count} - ${close_count}")
    # Namespaces closed on this line.
    list(LENGTH namespaces open_namespaces)
    while(open_namespaces GREATER 0)
      list(GET namespaces -1 inner)
      if(depth GREATER inner)
        break()
      endif()
      list(POP_BACK namespaces)
      list(POP_BACK anonymous)
      math(EXPR open_namespaces "${open_namespaces} - 1")
    endwhile()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE window_sources RELATIVE ${SOURCE_DIR} ${src}/views/*_window.cpp ${src}/views/*_windows.cpp)
set(window_functions "")
foreach(f ${window_sources})
  defined_functions(${SOURCE_DIR}/${f} 1 names)
  foreach(name ${names})
    if(NOT DEFINED window_of_${name})
      set(window_of_${name} ${f})
      list(APPEND window_functions ${name})
    endif()
  endforeach()
endforeach()
if(window_functions)
  list(JOIN window_functions "|" alternatives)
  file(GLOB model_and_engine_files RELATIVE ${SOURCE_DIR}
    ${src}/dsp/*.h ${src}/dsp/*.cpp ${src}/engine/*.h ${src}/engine/*.cpp ${src}/analysis/*.h ${src}/analysis/*.cpp)
  foreach(f ${model_and_engine_files})
    code_lines(${SOURCE_DIR}/${f} lines)
    list(JOIN lines "\n" text)
    # Members (a.name, p->name, a hook's (*name)) and qualified names are
    # other things of the same name.
    string(REGEX REPLACE "(\\.|->)[ \t]*[A-Za-z_][A-Za-z0-9_]*" "" text "${text}")
    string(REGEX REPLACE "\\(\\*[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\\)" "" text "${text}")
    string(REGEX REPLACE "::[ \t]*[A-Za-z_][A-Za-z0-9_]*" "" text "${text}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" identifiers "${text}")
    list(REMOVE_DUPLICATES identifiers)
    list(FILTER identifiers INCLUDE REGEX "^(${alternatives})$")
    if(NOT identifiers)
      continue()
    endif()
    # A function of the file's own (in its anonymous namespace, say) is not
    # the window's.
    defined_functions(${SOURCE_DIR}/${f} 0 own)
    foreach(name ${identifiers})
      if(NOT name IN_LIST own)
        string(APPEND failures "  ${f}: names ${name}, a function of ${window_of_${name}}\n")
      endif()
    endforeach()
  endforeach()
endif()

file(GLOB_RECURSE all_sources RELATIVE ${SOURCE_DIR} ${src}/*.h ${src}/*.cpp ${src}/*.c)
foreach(f ${all_sources})
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "__attribute__[ \t]*\\(\\([ \t]*weak|#[ \t]*pragma[ \t]+weak")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND failures "  ${f}: weak symbol: ${line}\n")
  endforeach()
endforeach()

file(GLOB_RECURSE build_files RELATIVE ${SOURCE_DIR} ${src}/CMakeLists.txt ${src}/*.cmake)
foreach(f ${build_files})
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "--undefined|-Wl,-u,")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND failures "  ${f}: forced undefined symbol: ${line}\n")
  endforeach()
endforeach()

# The layer of a file named relative to src/ ("engine/geometry.h"), from its
# folder alone: 0 dsp, 1 core, 2 engine, 3 models (files and analysis), 4
# sound (audio, which plays and routes files), 5 views, 6 app; -1 outside
# the layers.
set(layer_names dsp core engine models sound views app)
function(layer_of path out)
  set(layer -1)
  if(path MATCHES "^dsp/")
    set(layer 0)
  elseif(path MATCHES "^core/")
    set(layer 1)
  elseif(path MATCHES "^engine/")
    set(layer 2)
  elseif(path MATCHES "^(files|analysis)/")
    set(layer 3)
  elseif(path MATCHES "^audio/")
    set(layer 4)
  elseif(path MATCHES "^views/")
    set(layer 5)
  elseif(path MATCHES "^app/")
    set(layer 6)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE layered_sources RELATIVE ${src} ${src}/*.h ${src}/*.cpp)
foreach(f ${layered_sources})
  layer_of(${f} own)
  if(own EQUAL -1)
    continue()
  endif()
  get_filename_component(dir ${f} DIRECTORY)
  file(STRINGS ${src}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    # Beside the includer first, then from src/.
    if(EXISTS ${src}/${dir}/${name})
      set(target ${dir}/${name})
    else()
      set(target ${name})
    endif()
    cmake_path(NORMAL_PATH target)
    layer_of(${target} theirs)
    list(GET layer_names ${own} own_name)
    if(theirs GREATER own)
      list(GET layer_names ${theirs} their_name)
      string(APPEND failures
        "  src/${f}: includes \"${name}\", a file of the ${their_name} layer above its own (${own_name})\n")
    elseif(theirs EQUAL own AND own EQUAL 3)
      # The two model folders are siblings: neither includes the other.
      string(REGEX MATCH "^[^/]+" own_folder "${f}")
      string(REGEX MATCH "^[^/]+" their_folder "${target}")
      if(NOT own_folder STREQUAL their_folder)
        string(APPEND failures
          "  src/${f}: includes \"${name}\", a file of src/${their_folder}, the other model folder\n")
      endif()
    endif()
  endforeach()
endforeach()

# Debian's python3 first: a version manager's shim on PATH costs a second to
# start.
find_program(python3 NAMES python3 HINTS /usr/bin)
if(NOT python3)
  string(APPEND failures
    "  python3 not found: it counts function lengths and include cycles (scripts/install-deps.sh installs it)\n")
else()
  execute_process(COMMAND ${python3} ${CMAKE_CURRENT_LIST_DIR}/../scripts/code_metrics.py ${src} --check
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REGEX REPLACE "([^\n]+)\n?" "  \\1\n" out "${out}")
    string(APPEND failures "${out}")
    if(err OR NOT out)
      string(APPEND failures "  scripts/code_metrics.py --check failed (${result}): ${err}\n")
    endif()
  endif()
endif()

if(failures)
  message(FATAL_ERROR "Dependency and size rules broken:\n${failures}")
endif()
message(STATUS "Dependency and size rules hold")
