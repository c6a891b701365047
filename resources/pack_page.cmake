# Packs the page into a zip that is the same byte for byte on every build: the files are stored
# uncompressed in the listed order, with one fixed time, fixed permissions and no extra fields.
#   cmake -DSOURCE_DIR=dir -DOUTPUT=page.zip -P pack_page.cmake
include(${CMAKE_CURRENT_LIST_DIR}/page_files.cmake)
find_program(ZIP zip REQUIRED)
find_program(TOUCH touch REQUIRED)

set(staging ${OUTPUT}.files)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
foreach(name IN LISTS KORVO_PAGE_FILES)
  get_filename_component(folder ${name} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${name} DESTINATION ${staging}/${folder}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
# The browser learns of a module only when it has read the one importing it: one round trip per
# level of imports. index.html lists every module so the browser fetches them all at once; a
# module it does not list fails the build here rather than slowing the page unseen.
file(READ ${SOURCE_DIR}/index.html page)
foreach(name IN LISTS KORVO_PAGE_FILES)
  if(name MATCHES "\\.js$")
    string(FIND "${page}" "<link rel=\"modulepreload\" href=\"${name}\">" at)
    if(at LESS 0)
      message(FATAL_ERROR "index.html lacks <link rel=\"modulepreload\" href=\"${name}\">")
    endif()
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${TOUCH} -d "1980-01-01 00:00:00"
                        ${KORVO_PAGE_FILES}
                WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
# zip adds to an archive that exists; start from nothing.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -0 -D -q ${OUTPUT}
                        ${KORVO_PAGE_FILES}
                WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${staging})
