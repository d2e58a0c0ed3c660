# Fails when a module of the program can reach more of the platform than the
# services it may call: an include path other than the program's include
# root, or an include that names anything but a module's header, one of
# those services or one of the standard headers the program may use.
#   cmake -DSOURCE_DIR=src -DROOT=dir -DFOLDERS=a|b -DSERVICES=x.h|y.h -DSTANDARD=array|vector
#         -DINCLUDE_DIRS=target=dir|target=dir... -P check_program_includes.cmake
cmake_minimum_required(VERSION 3.25)

foreach(list FOLDERS SERVICES STANDARD INCLUDE_DIRS)
  string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

set(problems "")
foreach(entry IN LISTS INCLUDE_DIRS)
  string(REGEX MATCH "^([^=]+)=(.*)$" entry "${entry}")
  set(target ${CMAKE_MATCH_1})
  set(dir ${CMAKE_MATCH_2})
  if(NOT dir STREQUAL "" AND NOT dir STREQUAL ROOT)
    list(APPEND problems "${target} has ${dir} on its include path")
  endif()
endforeach()

foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "include[ \t]*\"([^\"]*)\"")
        set(name ${CMAKE_MATCH_1})
        if(name IN_LIST SERVICES)
          continue()
        endif()
        # A module's header: FOLDER/FILE, with no way out of the folder.
        if(name MATCHES "^([a-z_]+)/[a-z_]+\\.h$" AND CMAKE_MATCH_1 IN_LIST FOLDERS AND EXISTS ${SOURCE_DIR}/${name})
          continue()
        endif()
        list(APPEND problems "${file} includes \"${name}\"")
      elseif(line MATCHES "include[ \t]*<([^>]*)>")
        set(name ${CMAKE_MATCH_1})
        if(NOT name IN_LIST STANDARD)
          list(APPEND problems "${file} includes <${name}>, not a standard header of types, containers or algorithms")
        endif()
      else()
        list(APPEND problems "${file}: an include this check cannot read: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES problems)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The program's modules reach past the platform services they may call:\n  ${text}")
endif()
