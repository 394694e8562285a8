# Fails when the layering of the sources is broken:
# - a file under src/engine or src/dsp, or a model header (a header of
#   src/analysis not named *_window.h), includes X (<X11/...>), Motif
#   (<Xm/...>), "display/..." or a window header (*_window.h);
# - a window file (*_window.*) lives under src/engine or src/dsp;
# - a file under src/ declares a weak symbol, or a build file forces an
#   undefined symbol into the link.
# Run as: cmake -DSOURCE_DIR=<tree> -P check_dependencies.cmake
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
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "<X11/|<Xm/|\"display/|_window\\.h\"")
      string(STRIP "${line}" line)
      string(APPEND failures "  ${f}: ${line}\n")
    endif()
  endforeach()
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
