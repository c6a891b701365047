# Packs the page twice, the second time from copies with other times and permissions, and
# checks that both archives equal the one built into the module.
#   cmake -DSOURCE_DIR=resources -DWORK_DIR=dir -DBUILT=korvo_page.zip -P pack_twice.cmake
set(packer ${SOURCE_DIR}/pack_page.cmake)
include(${SOURCE_DIR}/page_files.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/copy)

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DOUTPUT=${WORK_DIR}/first.zip
                        -P ${packer} COMMAND_ERROR_IS_FATAL ANY)
foreach(name IN LISTS KORVO_PAGE_FILES)
  get_filename_component(folder ${name} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${name} DESTINATION ${WORK_DIR}/copy/${folder} FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
endforeach()
file(TOUCH ${WORK_DIR}/copy/${name})
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/copy -DOUTPUT=${WORK_DIR}/second.zip
                        -P ${packer} COMMAND_ERROR_IS_FATAL ANY)

foreach(other ${WORK_DIR}/second.zip ${BUILT})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/first.zip ${other}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "the page archive differs: ${WORK_DIR}/first.zip and ${other}")
  endif()
endforeach()
file(SHA256 ${WORK_DIR}/first.zip digest)
message(STATUS "page archive reproducible: ${digest}")
file(REMOVE_RECURSE ${WORK_DIR})
