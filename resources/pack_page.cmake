# Packs the page into a zip that is the same byte for byte on every build: the files are stored
# uncompressed in the listed order, with one fixed time, fixed permissions and no extra fields.
#   cmake -DSOURCE_DIR=dir -DOUTPUT=page.zip -P pack_page.cmake
cmake_policy(VERSION 3.20)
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
# level of imports. The page's index.html gets a modulepreload link for every module main.js
# imports, directly or not, so the browser asks for them all at once; what main.js imports
# later, with import(), is not listed and does not hold up the first words.
set(first_path main.js)
set(unread main.js)
while(unread)
  list(POP_FRONT unread name)
  get_filename_component(folder ${name} DIRECTORY)
  file(READ ${SOURCE_DIR}/${name} code)
  string(REGEX MATCHALL "(from|import) +['\"][^'\"]+['\"]" imports "${code}")
  foreach(statement IN LISTS imports)
    string(REGEX REPLACE "^(from|import) +['\"]([^'\"]+)['\"]$" "\\2" target "${statement}")
    if(folder)
      set(target "${folder}/${target}")
    endif()
    cmake_path(SET target NORMALIZE "${target}")
    if(NOT target IN_LIST KORVO_PAGE_FILES)
      message(FATAL_ERROR "${name} imports ${target}, which the page's files do not list")
    endif()
    if(NOT target IN_LIST first_path)
      list(APPEND first_path ${target})
      list(APPEND unread ${target})
    endif()
  endforeach()
endwhile()
set(links "")
foreach(name IN LISTS first_path)
  string(APPEND links "<link rel=\"modulepreload\" href=\"${name}\">\n")
endforeach()
set(script "<script type=\"module\" src=\"main.js\"></script>")
file(READ ${SOURCE_DIR}/index.html page)
string(FIND "${page}" "${script}" at)
if(at LESS 0)
  message(FATAL_ERROR "index.html lacks ${script}")
endif()
string(REPLACE "${script}" "${links}${script}" page "${page}")
file(WRITE ${staging}/index.html "${page}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${TOUCH} -d "1980-01-01 00:00:00"
                        ${KORVO_PAGE_FILES}
                WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
# zip adds to an archive that exists; start from nothing.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -0 -D -q ${OUTPUT}
                        ${KORVO_PAGE_FILES}
                WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${staging})
