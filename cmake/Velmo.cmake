# Warnings are errors in our own code only.
function(velmo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers -Werror
                                           # GCC 12 reports std::string appends as overlapping
                                           # copies at -O3 (a known false positive).
                                           $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  # A unity build compiles a folder's sources together in one file, so GCC takes the classes each
  # source defines for a header's and warns that they hold file-local types.
  target_compile_options(${target} PRIVATE
                         $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>)
  # Sanitizer instrumentation makes GCC's flow analysis report uninitialised reads inside the
  # standard headers (std::regex, std::function) that cannot happen.
  if(VELMO_SANITIZE)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# Sources that define file-local names another source of their target defines too compile on
# their own in a unity build (cmake/unity_alone.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake)
function(velmo_unity_alone)
  foreach(source ${ARGN})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(relative IN_LIST VELMO_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# One static library per source folder; every .cpp below the folder belongs to it, so adding a
# file needs no build change.
function(velmo_library name dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    velmo_unity_alone(${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    velmo_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
endfunction()

# Programs a test or benchmark program starts: built before it is linked, while its own sources
# compile beside them (a target dependency would hold every source back until they are built).
function(velmo_runs target)
  foreach(program ${ARGN})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

# Sanitized programs keep every library loaded (src/keep_modules.cpp), so leak reports at exit
# can name the system library that kept memory.
function(velmo_keep_modules target)
  if(VELMO_SANITIZE MATCHES "address")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/keep_modules.cpp)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
  endif()
endfunction()
