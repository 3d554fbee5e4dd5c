# Lets `target` start without the named shared libraries: the functions its static libraries
# call in them become stubs that load the library on the first call (cmake/lazy_stubs.sh), and
# --as-needed leaves the libraries out of the executable's start-up list.
function(velmo_lazy_libraries target)
  # The stubs are x86-64 code; elsewhere the libraries load at start as before.
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBRARIES;ARCHIVES" ${ARGN})
  set(paths)
  foreach(name ${ARG_LIBRARIES})
    find_library(VELMO_LAZY_${name} NAMES ${name} REQUIRED)
    list(APPEND paths ${VELMO_LAZY_${name}})
  endforeach()
  set(archives)
  foreach(archive ${ARG_ARCHIVES})
    list(APPEND archives $<TARGET_FILE:${archive}>)
  endforeach()
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/${target}_lazy_stubs.s)
  add_custom_command(OUTPUT ${stubs}
                     COMMAND ${PROJECT_SOURCE_DIR}/cmake/lazy_stubs.sh ${stubs} ${paths} -- ${archives}
                     DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lazy_stubs.sh ${ARG_ARCHIVES} ${paths}
                     VERBATIM)
  target_sources(${target} PRIVATE ${stubs})
  target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()
