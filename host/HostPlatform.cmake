# The platform layer and resources of the Tessaly program. From host/CMakeLists.txt:
#   include(HostPlatform.cmake)
#   tessaly_host_platform(Tessaly)    # after add_executable(Tessaly ...)
# Links the system's half of HostPlatform.h (tessaly_host_native), adds the icons as Qt resources, the
# Windows resources (icon, version block, manifest) and the Linux desktop entry, MIME type and icons to
# `cmake --install`.
# Needs Qt 6 found by the caller.

set(TESSALY_HOST_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(TESSALY_ICON_SIZES 16 24 32 48 64 128 256)

function(tessaly_host_platform target)
  set(dir "${TESSALY_HOST_DIR}")
  target_link_libraries(${target} PRIVATE tessaly_host_native)
  # For QApplication::setWindowIcon: ":/icons/tessaly-<size>.png".
  set(icons "")
  foreach(size ${TESSALY_ICON_SIZES})
    list(APPEND icons "${dir}/resources/icons/tessaly-${size}.png")
  endforeach()
  qt_add_resources(${target} tessaly_icons PREFIX "/icons" BASE "${dir}/resources/icons" FILES ${icons})
  if(WIN32)
    target_sources(${target} PRIVATE "${TESSALY_HOST_RESOURCES}")
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    if(MSVC)
      # The manifest comes from Tessaly.rc; a second one from the linker would collide with it.
      target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
  endif()

  if(UNIX AND NOT APPLE)
    include(GNUInstallDirs)
    install(FILES "${dir}/resources/tessaly.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${dir}/resources/tessaly-psb.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages")
    install(FILES "${dir}/resources/tessaly.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
    foreach(size ${TESSALY_ICON_SIZES})
      install(FILES "${dir}/resources/icons/tessaly-${size}.png"
              DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME tessaly.png)
    endforeach()
  endif()
endfunction()
