# Runs cmake/embed_assets.cmake on small files: a clean pair is embedded, and a file
# holding a closing tag of its element, in any case, stops the build naming the file.
# Called with -DEMBED=embed_assets.cmake -DWORK=folder
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/clean.js" "var a = '<scrip' + 't>'; // </scrip\n")
file(WRITE "${WORK}/clean.css" "a { content: '</styl'; }\n")

function(embed js css outcome output)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${WORK}/out.cpp" "-DJS=${js}" "-DCSS=${css}" -P "${EMBED}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  set(${outcome} "${result}" PARENT_SCOPE)
  set(${output} "${errors}" PARENT_SCOPE)
endfunction()

embed("${WORK}/clean.js" "${WORK}/clean.css" result errors)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK}/out.cpp")
  message(FATAL_ERROR "clean files were refused: ${errors}")
endif()

# Each row: file name|contents (no semicolons)|the closing tag the message names.
set(rows
  "script.js|x = '</script>'|</script"
  "upper.js|x = '</SCRIPT >'|</script"
  "style.js|x = '</Style>'|</style"
  "style.css|a { b: '</style>' }|</style"
  "script.css|/* </sCrIpT */|</script")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 name)
  list(GET parts 1 contents)
  list(GET parts 2 closing)
  file(WRITE "${WORK}/${name}" "${contents}\n")
  if(name MATCHES "\\.css$")
    embed("${WORK}/clean.js" "${WORK}/${name}" result errors)
  else()
    embed("${WORK}/${name}" "${WORK}/clean.css" result errors)
  endif()
  if(result EQUAL 0)
    message(FATAL_ERROR "${name}: embedded although it holds ${closing}")
  endif()
  # CMake wraps long messages at blanks.
  string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
  string(FIND "${errors}" "${WORK}/${name} holds \"${closing}\"" at)
  if(at LESS 0)
    message(FATAL_ERROR "${name}: the message does not name the file and ${closing}: ${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
