# The app icon drawn at the sizes desktops ask for, at build time: the icon theme installs the
# PNGs and the program carries them, so drawing the window's icon needs no SVG loader at run time.
find_package(PkgConfig REQUIRED)
set(TAVRO_ICON_SIZES 16 24 32 48 64 128 256)
set(TAVRO_ICON_SVG ${CMAKE_SOURCE_DIR}/data/icons/app.tavro.desktop.svg)
set(TAVRO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(tavro_icon_render ${CMAKE_SOURCE_DIR}/tools/icon_render.cpp)
target_link_libraries(tavro_icon_render PRIVATE PkgConfig::GDK_PIXBUF)

set(TAVRO_ICON_PNGS)
foreach(size IN LISTS TAVRO_ICON_SIZES)
  list(APPEND TAVRO_ICON_PNGS ${TAVRO_ICON_DIR}/${size}x${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${TAVRO_ICON_PNGS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRO_ICON_DIR}
  COMMAND tavro_icon_render ${TAVRO_ICON_SVG} ${TAVRO_ICON_DIR} ${TAVRO_ICON_SIZES}
  DEPENDS tavro_icon_render ${TAVRO_ICON_SVG}
  VERBATIM)
add_custom_target(tavro_icons ALL DEPENDS ${TAVRO_ICON_PNGS})

