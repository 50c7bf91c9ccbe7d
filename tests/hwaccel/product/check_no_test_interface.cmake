# Checks that the library as it ships defines nothing of a test interface:
# no symbol of the namespace, nor the host-system stand-in's registries and
# counters by their names.
#   cmake -DNM=<nm> -DLIB=<libvl_hb_dec_avc.a> -P check_no_test_interface.cmake
execute_process(COMMAND ${NM} -C --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(names "test_interface|register_module|clear_module_registry|module_loads_outstanding|install_window_system|window_system|task_memory_outstanding|install_sleep|sleep_calls")
string(REGEX MATCHALL "[^\n]*(${names})[^\n]*" found "${out}")
if(found)
  message(FATAL_ERROR "the product defines test-interface symbols: ${found}")
endif()
message(STATUS "no test-interface symbol in ${LIB}")
