# Build rules every part of the project shares, written once: symbol
# visibility, the floating-point options that keep results the same on every
# build, the options of code that another program loads, the plug-in
# libraries, the test programs that come from other Debian packages, and the
# test labels.

# Symbols hidden by default: the module exports nothing, the host library
# and the plug-ins only what they mark.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Floating point rounded as written: the compiler fuses no multiply-add, so
# every build gives the same bits. For the module's arithmetic and for the
# reference formulas of the tests alike.
function(ringmod_unfused_math)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -ffp-contract=off)
  endforeach()
endfunction()

# The filter's arithmetic: unfused, and the rounding functions inline without
# touching errno.
function(ringmod_filter_math)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-math-errno)
  endforeach()
endfunction()

# Every object that goes into a library another program loads and unloads
# (the module, the plug-ins), called by each part's own folder. GCC makes no
# unique symbols on ELF, so that unloading really unloads and the detach runs
# (clang makes none). On 32-bit x86 the stack is realigned at every entry: a
# host may call with it aligned to 4 bytes only, and the SSE2 code needs 16.
function(ringmod_module_part)
  foreach(target ${ARGN})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
      target_compile_options(${target} PRIVATE -fno-gnu-unique)
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86)$" AND NOT EMSCRIPTEN)
      target_compile_options(${target} PRIVATE -mstackrealign)
    endif()
  endforeach()
endfunction()

# A plug-in library another program loads: <target> built from <target>.cpp
# of the calling folder on the plug-in instance, exporting only what
# <target>.map there names, with nothing left undefined, as
# <output_name><suffix> in <output_dir>; <include_dir> holds the plug-in
# standard's header.
function(ringmod_plugin_library target output_name output_dir include_dir)
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${target}.map)
  add_library(${target} MODULE ${target}.cpp)
  target_include_directories(${target} PRIVATE ${include_dir})
  target_link_libraries(${target} PRIVATE ringmod_plugin_instance)
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${map})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${output_name}
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    LINK_DEPENDS ${map})
  ringmod_module_part(${target})
endfunction()

# A program that tests run, from a Debian package: its path in <variable>
# (further arguments go to find_program, such as PATHS). Where it is not
# installed, configuring still succeeds: <variable> names a stand-in that
# says in one sentence which package to install and fails, so every test
# that runs the program fails, and the test missing_<program> fails with the
# same sentence.
function(ringmod_test_program variable program package)
  find_program(${variable} ${program} ${ARGN})
  if(${variable})
    return()
  endif()
  set(sentence "${program} is not installed: install the Debian package ${package} (scripts/install-deps installs it).")
  message(WARNING "${sentence}")
  set(stand_in ${CMAKE_BINARY_DIR}/missing-programs/${program})
  file(CONFIGURE OUTPUT ${stand_in} CONTENT "#!/bin/sh\necho '@sentence@' >&2\nexit 127\n" @ONLY)
  file(CHMOD ${stand_in} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(${variable} ${stand_in} PARENT_SCOPE)
  if(NOT TEST missing_${program})
    add_test(NAME missing_${program} COMMAND ${stand_in})
  endif()
endfunction()

# Labels every test of the calling folder: unit (the module, the host and the
# plug-ins in-process: fast), tool (the built tool end to end), hosts (the
# plug-ins through other programs); cross besides on a cross build. A folder
# that mixes kinds names none here and labels each test itself.
# `ctest --preset release -L unit` runs the fast ones.
function(ringmod_test_label)
  set(labels ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    list(APPEND labels cross)
  endif()
  if(labels)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${labels})
  endif()
endfunction()
