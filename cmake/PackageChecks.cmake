# Read by cpack for each generator it runs. The Debian package's Depends is
# worked out by dpkg-shlibdeps; without it CPack would make, silently, a
# package that depends on nothing.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(REVIEWS_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT REVIEWS_DPKG_SHLIBDEPS)
    message(FATAL_ERROR
      "cpack -G DEB needs dpkg-shlibdeps, from the Debian package dpkg-dev: "
      "./start.sh offers to install it, or as root: apt-get install -y dpkg-dev")
  endif()
endif()
