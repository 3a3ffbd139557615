# cmake -DSOURCE=DIR -DNAME=vireloc-X.Y.Z -DOUT=FILE.zip -P SourceArchive.cmake:
# the source tree as a zip whose files are under NAME/, for the installer's
# licences\ folder (the source that the programs were built from). The files
# are git's tracked files when SOURCE is a git checkout, else every file of
# the source folders and the top-level files (no build folders).
set(Files)
find_program(Git git)
if(Git AND EXISTS ${SOURCE}/.git)
  execute_process(COMMAND ${Git} -C ${SOURCE} -c core.quotePath=false ls-files
                  OUTPUT_VARIABLE Listed RESULT_VARIABLE Status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(Status EQUAL 0)
    string(REPLACE "\n" ";" Files "${Listed}")
  endif()
endif()
if(NOT Files)
  file(GLOB Top LIST_DIRECTORIES false RELATIVE ${SOURCE} ${SOURCE}/* ${SOURCE}/.clang-format ${SOURCE}/.gitignore)
  file(GLOB_RECURSE Tree RELATIVE ${SOURCE} ${SOURCE}/.ci/* ${SOURCE}/app/* ${SOURCE}/bench/* ${SOURCE}/cli/*
       ${SOURCE}/cmake/* ${SOURCE}/common/* ${SOURCE}/docs/* ${SOURCE}/engine/* ${SOURCE}/helper/*
       ${SOURCE}/packaging/* ${SOURCE}/scripts/* ${SOURCE}/tests/* ${SOURCE}/window/* ${SOURCE}/wire/*)
  set(Files ${Top} ${Tree})
endif()
get_filename_component(Out ${OUT} ABSOLUTE)
set(Work ${Out}.d)
file(REMOVE_RECURSE ${Work})
foreach(File ${Files})
  if(EXISTS ${SOURCE}/${File} AND NOT IS_DIRECTORY ${SOURCE}/${File})
    get_filename_component(Folder ${Work}/${NAME}/${File} DIRECTORY)
    file(COPY ${SOURCE}/${File} DESTINATION ${Folder})
  endif()
endforeach()
file(REMOVE ${Out})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${Out} --format=zip ${NAME} WORKING_DIRECTORY ${Work}
                RESULT_VARIABLE Status)
file(REMOVE_RECURSE ${Work})
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "SourceArchive.cmake: could not write ${Out}")
endif()
