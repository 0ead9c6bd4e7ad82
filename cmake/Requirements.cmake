# What the build needs from the system, found quietly, and one message at
# the end of the configure that names every missing Debian package, what it
# is for and how to get it, instead of CMake's own error for the first one.
#
#   reviews_find_pkg(<prefix> <module> PACKAGE <debian> FOR <what> [OPTIONAL])
#     pkg-config module <module>, as the target PkgConfig::<prefix>.
#   reviews_find_package(<name> PACKAGE <debian> FOR <what> [OPTIONAL])
#     find_package(<name>), with the package's own targets.
#   reviews_require(<debian> FOR <what>)
#     a package found missing by other means.
#
# Each sets <prefix>_FOUND or <name>_FOUND in the caller. Without OPTIONAL a
# missing package is recorded; reviews_stop_if_missing(), called once at the
# end of the top CMakeLists.txt, stops the configure when any was.

function(reviews_require package)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR" "")
  string(REPLACE ";" "," reason "${arg_FOR}")  # kept in a list
  set_property(GLOBAL APPEND PROPERTY REVIEWS_MISSING_PACKAGES "${package}")
  set_property(GLOBAL APPEND PROPERTY REVIEWS_MISSING_REASONS "${reason}")
endfunction()

function(reviews_find_pkg prefix module)
  cmake_parse_arguments(PARSE_ARGV 2 arg "OPTIONAL" "PACKAGE;FOR" "")
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  else()
    set(${prefix}_FOUND FALSE)
    if(NOT arg_OPTIONAL)
      reviews_require(pkg-config FOR "finds the libraries")
    endif()
  endif()
  if(NOT ${prefix}_FOUND AND NOT arg_OPTIONAL)
    reviews_require(${arg_PACKAGE} FOR "${arg_FOR}")
  endif()
  set(${prefix}_FOUND ${${prefix}_FOUND} PARENT_SCOPE)
endfunction()

function(reviews_find_package name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OPTIONAL" "PACKAGE;FOR" "")
  find_package(${name} QUIET)
  if(NOT ${name}_FOUND AND NOT arg_OPTIONAL)
    reviews_require(${arg_PACKAGE} FOR "${arg_FOR}")
  endif()
  set(${name}_FOUND ${${name}_FOUND} PARENT_SCOPE)
endfunction()

function(reviews_stop_if_missing)
  get_property(packages GLOBAL PROPERTY REVIEWS_MISSING_PACKAGES)
  get_property(reasons GLOBAL PROPERTY REVIEWS_MISSING_REASONS)
  if(NOT packages)
    return()
  endif()
  set(lines "")
  set(names "")
  foreach(package reason IN ZIP_LISTS packages reasons)
    if(NOT package IN_LIST names)
      list(APPEND names "${package}")
      string(APPEND lines "  ${package}: ${reason}\n")
    endif()
  endforeach()
  list(JOIN names " " joined)
  message(FATAL_ERROR
    "Missing Debian packages:\n${lines}"
    "Install them with ./start.sh (it offers to install what the build and "
    "the tests need), or as root:\n"
    "  apt-get update && apt-get install -y ${joined}\n")
endfunction()
