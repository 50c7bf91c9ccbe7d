# Install-time part of vl_package.cmake: writes vl_hb_dec_avc.pc for the
# prefix of this installation and installs it. Folders given relative are
# taken below the prefix, and the prefix itself is found from the .pc file's
# own folder (${pcfiledir}), so a prefix copied or moved elsewhere still
# answers its own folders.
foreach(var LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${VL_PC_${var}}")
    set(VL_PC_${var}_FULL "${VL_PC_${var}}")
  else()
    set(VL_PC_${var}_FULL "\${prefix}/${VL_PC_${var}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${VL_PC_LIBDIR}")
  set(pc_dir "${VL_PC_LIBDIR}/pkgconfig")
  set(VL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(pc_dir "${CMAKE_INSTALL_PREFIX}/${VL_PC_LIBDIR}/pkgconfig")
  file(RELATIVE_PATH up "${pc_dir}" "${CMAKE_INSTALL_PREFIX}")
  set(VL_PC_PREFIX "\${pcfiledir}/${up}")
endif()
configure_file("${VL_PC_TEMPLATE}" "${VL_PC_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${pc_dir}" TYPE FILE FILES "${VL_PC_OUTPUT}")
