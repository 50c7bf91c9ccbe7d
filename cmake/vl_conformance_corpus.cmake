# Where the conformance corpus is, looked for at every configure as the tests
# of the suites look for it at every run (tests/support/conformance_streams.h):
# in the folder the environment variable VL_CONFORMANCE_DIR names when it is
# set (there alone), else in ../shared/conformance beside the repository or
# beside the folder of its worktrees; a corpus is a folder with streams/.
#
# Sets VL_CONFORMANCE_DIR (empty when none was found) and
# vl_conformance_looked (the folders looked in), keeps both in the cache for
# scripts/test.sh as VL_CONFORMANCE_CORPUS and VL_CONFORMANCE_LOOKED, and
# writes the folder found into VL_CONFORMANCE_STAMP, a file that changes only
# when the folder does: the suites whose test lists are made from the corpus
# are linked again then, so that their tests are listed anew.
if(DEFINED CACHE{VL_CONFORMANCE_DIR})
  message(STATUS "The cache entry VL_CONFORMANCE_DIR (${VL_CONFORMANCE_DIR}) is dropped: the environment variable names the corpus")
  unset(VL_CONFORMANCE_DIR CACHE)
endif()
if(NOT "$ENV{VL_CONFORMANCE_DIR}" STREQUAL "")
  set(vl_conformance_candidates "$ENV{VL_CONFORMANCE_DIR}")
else()
  get_filename_component(vl_beside_repository "${PROJECT_SOURCE_DIR}/../shared/conformance" ABSOLUTE)
  get_filename_component(vl_beside_worktrees "${PROJECT_SOURCE_DIR}/../../shared/conformance" ABSOLUTE)
  set(vl_conformance_candidates "${vl_beside_repository}" "${vl_beside_worktrees}")
endif()
set(VL_CONFORMANCE_DIR "")
foreach(candidate IN LISTS vl_conformance_candidates)
  if(IS_DIRECTORY "${candidate}/streams")
    set(VL_CONFORMANCE_DIR "${candidate}")
    break()
  endif()
endforeach()
string(REPLACE ";" ", " vl_conformance_looked "${vl_conformance_candidates}")
set(VL_CONFORMANCE_CORPUS "${VL_CONFORMANCE_DIR}" CACHE INTERNAL "The conformance corpus this configure found")
set(VL_CONFORMANCE_LOOKED "${vl_conformance_looked}" CACHE INTERNAL "Where this configure looked for the corpus")
set(VL_CONFORMANCE_STAMP "${CMAKE_BINARY_DIR}/conformance_corpus.txt")
file(CONFIGURE OUTPUT "${VL_CONFORMANCE_STAMP}" CONTENT "${VL_CONFORMANCE_DIR}\n")
