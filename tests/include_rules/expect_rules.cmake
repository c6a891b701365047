# Builds the include probes listed in RULES: each allowed probe must compile, each forbidden one
# must fail because the compiler cannot find the very header it names (not for any other error).
include(${RULES})
# A forbidden header that exists nowhere would be refused for the wrong reason.
file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/host/*.h
     ${SOURCE_DIR}/client-app-common/*.h)

set(failures "")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${KORVO_ALLOWED}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  string(APPEND failures "the allowed includes should compile and did not:\n${output}\n")
endif()

foreach(rule IN LISTS KORVO_FORBIDDEN)
  string(REPLACE "=" ";" rule "${rule}")
  list(GET rule 0 target)
  list(GET rule 1 header)
  string(REPLACE "." "\\." pattern "${header}")
  set(found ${headers})
  list(FILTER found INCLUDE REGEX "(^|/)${pattern}$")
  if(NOT found)
    string(APPEND failures "${header}, forbidden to ${target}, is no header of the project\n")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # GCC: "x.h: No such file or directory"; clang: "'x.h' file not found".
  if(status EQUAL 0)
    string(APPEND failures "${target} compiled, but ${header} must be out of its sight\n")
  elseif(NOT output MATCHES "${pattern}: No such file or directory|'${pattern}' file not found")
    string(APPEND failures "${target} failed, but not for a missing ${header}:\n${output}\n")
  else()
    message(STATUS "refused as it should be: ${target} including ${header}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH KORVO_ALLOWED allowed)
list(LENGTH KORVO_FORBIDDEN forbidden)
message(STATUS "${allowed} allowed probes compiled, ${forbidden} forbidden includes refused")
