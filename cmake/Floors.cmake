# The floors of the house, lowest first, and what each may include: a
# source includes only its own floor and those below it, so that, say,
# core/ never reaches up into app/. Unit tests (*_test.cpp) sit beside their
# code but may use the test helpers too. Run as a script at every build in
# which a source changed:
#   cmake -DSOURCE_DIR=... -DSTAMP=... -P cmake/Floors.cmake
cmake_minimum_required(VERSION 3.25)

set(reviews_floor_core core)
set(reviews_floor_storage core storage)
set(reviews_floor_records core records)
set(reviews_floor_hotels core records hotels)
set(reviews_floor_restaurants core records restaurants)
set(reviews_floor_accounts core records hotels restaurants accounts)
set(reviews_floor_app core storage records hotels restaurants accounts app)
set(reviews_floor_testing
    core storage records hotels restaurants accounts app testing)
set(reviews_floors core storage records hotels restaurants accounts app testing)

set(wrong "")
foreach(floor IN LISTS reviews_floors)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${floor}/*.h ${SOURCE_DIR}/${floor}/*.cpp)
  foreach(source IN LISTS sources)
    set(allowed ${reviews_floor_${floor}})
    if(source MATCHES "_test\\.cpp$")
      set(allowed ${reviews_floor_testing})
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes
         REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"<]*[\"<]([a-z_]+)/.*$" "\\1" included
             "${line}")
      if(included IN_LIST reviews_floors AND NOT included IN_LIST allowed)
        string(APPEND wrong "\n  ${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(wrong)
  message(FATAL_ERROR "An include reaches a floor above its own (the floors, "
          "lowest first: ${reviews_floors}; see cmake/Floors.cmake):${wrong}")
endif()
file(TOUCH ${STAMP})
