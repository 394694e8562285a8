# Fails when a layer library uses a symbol that only a higher layer library
# defines: the libraries must link downward only, like the includes.
#
# Run as: cmake -DNM=<nm> -DLIBRARIES="<lowest>;...;<highest>" -P check_link_order.cmake
# LIBRARIES: the archives, lowest layer first.

if(NOT NM OR NOT LIBRARIES)
  message(FATAL_ERROR "check_link_order: NM and LIBRARIES must be given")
endif()

# The external symbols of an archive, one "name type value size" line each
# (with -A, after "archive[member]: ").
function(nm_lines lib flags out)
  execute_process(COMMAND ${NM} -g -P ${flags} ${lib}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check_link_order: ${NM} failed on ${lib}: ${err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" found "${text}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Where each external symbol is first defined, lowest layer first: a weak
# definition (an inline function, a template) repeated higher up stays with
# the lowest library that has it.
set(rank 0)
foreach(lib ${LIBRARIES})
  nm_lines(${lib} --defined-only lines)
  foreach(line ${lines})
    # "name type value size"; archive member headers ("lib[obj]:") have no type.
    if(line MATCHES "^([^ ]+) [A-Za-z] ")
      if(NOT DEFINED "defined_in_${CMAKE_MATCH_1}")
        set("defined_in_${CMAKE_MATCH_1}" ${rank})
      endif()
    endif()
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(failures "")
set(rank 0)
foreach(lib ${LIBRARIES})
  get_filename_component(lib_name ${lib} NAME)
  nm_lines(${lib} "-A;--undefined-only" lines)
  foreach(line ${lines})
    if(line MATCHES "\\[([^]]+)\\]: ([^ ]+) U")
      set(object ${CMAKE_MATCH_1})
      set(symbol ${CMAKE_MATCH_2})
      if(NOT DEFINED "defined_in_${symbol}")
        continue()
      endif()
      set(home ${defined_in_${symbol}})
      if(home GREATER rank)
        list(GET LIBRARIES ${home} above)
        get_filename_component(above ${above} NAME)
        string(APPEND failures "  ${lib_name}(${object}) uses ${symbol}, defined in ${above}\n")
      endif()
    endif()
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

if(failures)
  find_program(CXXFILT c++filt)
  if(CXXFILT)
    string(REPLACE "\n" ";" names "${failures}")
    set(plain "")
    foreach(line ${names})
      if(line MATCHES "^(.* uses )([^ ]+)(, defined in .*)$")
        execute_process(COMMAND ${CXXFILT} ${CMAKE_MATCH_2} OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
        string(APPEND plain "${CMAKE_MATCH_1}${name}${CMAKE_MATCH_3}\n")
      endif()
    endforeach()
    set(failures "${plain}")
  endif()
  message(FATAL_ERROR "Libraries linking upward:\n${failures}")
endif()
