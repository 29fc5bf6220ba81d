# Checks the module DLL's export and import tables: exactly the listed kroZorvSound_* functions
# are exported, each by its plain name; the host functions come from the host DLLs and global
# memory from the system; and no DLL of ours needs a DLL of the compiler's runtime.
# Run as: cmake -DOBJDUMP=... -DMODULE=... -DEXPECTED=... "-DDLLS=a.dll;b.dll" -P CheckDllExports.cmake

cmake_minimum_required(VERSION 3.20)

# Reads one PE file's tables: <prefix>_exports (names), <prefix>_address_count and
# <prefix>_name_count (entries of the address and name tables), <prefix>_dlls (imported DLLs)
# and <prefix>_from_<function> (the DLL each imported function comes from).
function(read_pe_tables file prefix)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(REPLACE ";" "," dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  set(exports "")
  set(dlls "")
  set(address_count 0)
  set(name_count 0)
  set(section "")
  set(dll "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "Number in:")
      set(section counts)
    elseif(section STREQUAL "counts" AND line MATCHES "^\tExport Address Table[ \t]+([0-9a-fA-F]+)$")
      math(EXPR address_count "0x${CMAKE_MATCH_1}")
    elseif(section STREQUAL "counts" AND line MATCHES "^\t\\[Name Pointer/Ordinal\\] Table[ \t]+([0-9a-fA-F]+)$")
      math(EXPR name_count "0x${CMAKE_MATCH_1}")
      set(section "")
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(section names)
    elseif(line MATCHES "^\tDLL Name: (.+)$")
      set(section imports)
      set(dll ${CMAKE_MATCH_1})
      list(APPEND dlls ${dll})
    elseif(line STREQUAL "")
      if(section STREQUAL "names")
        set(section "")
      endif()
    elseif(section STREQUAL "names" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
      list(APPEND exports ${CMAKE_MATCH_1})
    elseif(section STREQUAL "imports" AND line MATCHES "^\t[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_@]*)")
      set(${prefix}_from_${CMAKE_MATCH_1} ${dll} PARENT_SCOPE)
    endif()
  endforeach()
  set(${prefix}_exports ${exports} PARENT_SCOPE)
  set(${prefix}_dlls ${dlls} PARENT_SCOPE)
  set(${prefix}_address_count ${address_count} PARENT_SCOPE)
  set(${prefix}_name_count ${name_count} PARENT_SCOPE)
endfunction()

file(STRINGS ${EXPECTED} want)
list(SORT want)
list(LENGTH want want_count)

read_pe_tables(${MODULE} module)
set(exported ${module_exports})
list(SORT exported)
if(NOT exported STREQUAL want)
  message(FATAL_ERROR "exported names differ\n  exported: ${exported}\n  expected: ${want}")
endif()
# Every exported entry has its name: none is reachable by ordinal only.
if(NOT module_address_count EQUAL want_count OR NOT module_name_count EQUAL want_count)
  message(FATAL_ERROR "${module_address_count} exported entries and ${module_name_count} names, "
                      "expected ${want_count} of each")
endif()

foreach(pair kroSound_Initialize:xwSound.dll kroSound_PlaySound:xwSound.dll
        kroConsole_RegisterCommand:xwKernel.dll kroConsole_ExecuteCommand:xwKernel.dll
        kroGetFileAttributes:xwFileIO.dll kroMemLeak_Alloc:xwMemLeak.dll
        kroMemLeak_Free:xwMemLeak.dll kroMemLeak_AllocFailed:xwMemLeak.dll
        GlobalAlloc:KERNEL32.dll GlobalLock:KERNEL32.dll GlobalHandle:KERNEL32.dll
        GlobalUnlock:KERNEL32.dll GlobalFree:KERNEL32.dll)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 function)
  list(GET pair 1 from)
  if(NOT DEFINED module_from_${function})
    message(SEND_ERROR "${function} is not imported")
  elseif(NOT module_from_${function} STREQUAL from)
    message(SEND_ERROR "${function} is imported from ${module_from_${function}}, not ${from}")
  endif()
endforeach()

# Our DLLs may import from each other and from the system's own DLLs, nothing else.
set(ours "")
foreach(dll IN LISTS DLLS)
  get_filename_component(name ${dll} NAME)
  list(APPEND ours ${name})
endforeach()
foreach(dll IN LISTS DLLS)
  read_pe_tables(${dll} lib)
  foreach(imported IN LISTS lib_dlls)
    string(TOLOWER ${imported} lower)
    if(NOT imported IN_LIST ours AND NOT lower MATCHES "^(kernel32|msvcrt)\\.dll$")
      message(SEND_ERROR "${dll} needs ${imported}, which is neither ours nor the system's")
    endif()
  endforeach()
endforeach()

message(STATUS "${MODULE}: exports exactly the listed functions, by name")
