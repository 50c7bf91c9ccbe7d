# Installation of the library as a package: the public header, the shared
# library (versioned SONAME from the project version), the static library,
# avcdec, a pkg-config file and a CMake package whose imported targets are
# vl_hb_dec_avc::vl_hb_dec_avc (shared) and vl_hb_dec_avc::vl_hb_dec_avc_static.
#   cmake --install BUILD --prefix PREFIX
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(vl_hb_dec_avc PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# Both libraries install under the one name: libvl_hb_dec_avc.so and libvl_hb_dec_avc.a.
set_target_properties(vl_hb_dec_avc_static PROPERTIES OUTPUT_NAME vl_hb_dec_avc EXPORT_NAME vl_hb_dec_avc_static)
# A host that links the static library with the C linker needs the C++ runtime
# and libm named (the pkg-config file's Libs.private say the same).
target_link_libraries(vl_hb_dec_avc_static INTERFACE $<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++> m)
if(TARGET avcdec)
  set_target_properties(avcdec PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

set(vl_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vl_hb_dec_avc)

install(TARGETS vl_hb_dec_avc vl_hb_dec_avc_static EXPORT vl_hb_dec_avc_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vl_hb_dec_avc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET avcdec)
  install(TARGETS avcdec RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT vl_hb_dec_avc_targets NAMESPACE vl_hb_dec_avc:: FILE vl_hb_dec_avcTargets.cmake
        DESTINATION ${vl_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vl_hb_dec_avcConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vl_hb_dec_avcConfig.cmake INSTALL_DESTINATION ${vl_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vl_hb_dec_avcConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vl_hb_dec_avcConfig.cmake ${PROJECT_BINARY_DIR}/vl_hb_dec_avcConfigVersion.cmake
        DESTINATION ${vl_cmake_dir})

# The pkg-config file is written when installing, for the folders below the
# prefix that `cmake --install --prefix` gives (the prefix found from the
# file's own place).
install(CODE "
  set(VL_PC_VERSION \"${PROJECT_VERSION}\")
  set(VL_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(VL_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(VL_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/vl_hb_dec_avc.pc.in\")
  set(VL_PC_OUTPUT \"${PROJECT_BINARY_DIR}/pkgconfig/vl_hb_dec_avc.pc\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/vl_install_pc.cmake\")
")

# The package's target names inside this build too (the example host uses them).
add_library(vl_hb_dec_avc::vl_hb_dec_avc ALIAS vl_hb_dec_avc)
add_library(vl_hb_dec_avc::vl_hb_dec_avc_static ALIAS vl_hb_dec_avc_static)
