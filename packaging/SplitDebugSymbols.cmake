# Copies the debug symbols of each ELF file into OUT/.build-id/xx/yyyy.debug, named by its build
# id as debuggers look them up; the installed files are stripped, the copies go into the debug
# package. Run as: cmake -DOBJCOPY=... -DREADELF=... -DOUT=DIR -DFILES=a;b -DSTAMP=FILE -P ...
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${OUT})
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${READELF} -n ${file} OUTPUT_VARIABLE notes RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    # A linker that writes no build id: the debug package goes without this file's symbols
    # (the package test reports it), the build goes on.
    message(WARNING "${file} has no build id; its debug symbols are left out")
    continue()
  endif()
  set(debug ${OUT}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  get_filename_component(dir ${debug} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${OBJCOPY} --only-keep-debug --compress-debug-sections ${file} ${debug}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot copy the debug symbols of ${file}")
  endif()
  # Debug files are data, not programs.
  file(CHMOD ${debug} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
file(TOUCH ${STAMP})
