# Checks that the reference documents every exported function: each name of the list of
# exported functions appears in docs/reference.md as a declaration "NAME(".
# Run as: cmake -DREFERENCE=... -DEXPECTED=... -P CheckReference.cmake
cmake_minimum_required(VERSION 3.20)
file(READ ${REFERENCE} reference)
file(STRINGS ${EXPECTED} functions)
foreach(name IN LISTS functions)
  if(NOT reference MATCHES "[ *]${name}\\(")
    message(SEND_ERROR "${name} is not documented in the reference")
  endif()
endforeach()
list(LENGTH functions count)
message(STATUS "the reference declares all ${count} exported functions")
