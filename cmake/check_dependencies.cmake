# Fails when the layering of the sources is broken:
# - a file under src/engine or src/dsp, or a model header (a header of
#   src/analysis not named *_window.h), includes X (<X11/...>), Motif
#   (<Xm/...>), "display/..." or a window header (*_window.h), directly or
#   through the project headers it includes (followed from the including
#   file's folder, then from src/);
# - a window file (*_window.*) lives under src/engine or src/dsp;
# - a file under src/ declares a weak symbol, or a build file forces an
#   undefined symbol into the link.
# The compiler holds the X and Motif rule as well (src/CMakeLists.txt); this
# check also covers headers no source includes yet.
# Run as: cmake -DSOURCE_DIR=<tree> -P check_dependencies.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_dependencies: SOURCE_DIR not given")
endif()
set(src ${SOURCE_DIR}/src)

set(failures "")

file(GLOB_RECURSE numeric_files RELATIVE ${SOURCE_DIR}
  ${src}/engine/*.h ${src}/engine/*.cpp ${src}/dsp/*.h ${src}/dsp/*.cpp)
file(GLOB model_headers RELATIVE ${SOURCE_DIR} ${src}/analysis/*.h)
list(FILTER model_headers EXCLUDE REGEX "_window\\.h$")

set(layered ${numeric_files} ${model_headers})
foreach(f ${layered})
  if(f MATCHES "_window\\.[^/]*$")
    string(APPEND failures "  ${f}: a window file under src/engine or src/dsp\n")
    continue()
  endif()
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
      if(line MATCHES "<X11/|<Xm/|\"display/|_window\\.h\"")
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
      # A display or window header is a fault in itself (reported above when
      # named as such); what it includes in turn is not followed.
      if(found MATCHES "^src/display/|_window\\.h$")
        if(NOT line MATCHES "\"display/|_window\\.h\"")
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

if(failures)
  message(FATAL_ERROR "Dependency rules broken:\n${failures}")
endif()
message(STATUS "Dependency rules hold")
