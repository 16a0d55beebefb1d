# Installation of the manual pages and the bash completion, and the Debian
# package built by CPack (cpack -G DEB in the build directory).
#
# Layout under the prefix (/usr in the package):
#   bin/rectilux, bin/rectilux-find, bin/rectilux-scan
#   share/man/man1/rectilux.1.gz, rectilux-find.1.gz, rectilux-scan.1.gz
#   share/bash-completion/completions/rectilux, .../rectilux-find, .../rectilux-scan
include(GNUInstallDirs)

# Manual pages, compressed the way Debian ships them (gzip -9, no name or
# time stamp in the header, so the package is reproducible).
find_program(RECTILUX_GZIP gzip REQUIRED)
set(rectilux_man_pages rectilux)
if(TARGET rectilux-find AND EXISTS ${PROJECT_SOURCE_DIR}/docs/rectilux-find.1)
  list(APPEND rectilux_man_pages rectilux-find)
endif()
if(TARGET rectilux-scan)
  list(APPEND rectilux_man_pages rectilux-scan)
endif()
set(rectilux_man_outputs "")
foreach(page ${rectilux_man_pages})
  set(source ${PROJECT_SOURCE_DIR}/docs/${page}.1)
  set(output ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PROJECT_BINARY_DIR}/man/${page}.1
    COMMAND ${RECTILUX_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/man/${page}.1
    DEPENDS ${source}
    COMMENT "Compressing manual page ${page}(1)"
    VERBATIM)
  list(APPEND rectilux_man_outputs ${output})
endforeach()
add_custom_target(rectilux_man ALL DEPENDS ${rectilux_man_outputs})
install(FILES ${rectilux_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# One completion script serves both programs; bash-completion loads it on
# demand under the name of the command being completed.
set(rectilux_completion_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/rectilux DESTINATION ${rectilux_completion_dir})
if(TARGET rectilux-find)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/rectilux DESTINATION ${rectilux_completion_dir}
    RENAME rectilux-find)
endif()

# rectilux-scan has GNU-style options and a script of its own.
if(TARGET rectilux-scan)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/rectilux-scan DESTINATION ${rectilux_completion_dir})
endif()

# The install test copies the build tree's install rules into a temporary
# prefix, so the compressed pages must exist before it runs.
if(TARGET test_install)
  add_dependencies(test_install rectilux_man)
  target_compile_definitions(test_install PRIVATE
    RECTILUX_BUILD_DIR="${PROJECT_BINARY_DIR}"
    RECTILUX_CMAKE="${CMAKE_COMMAND}"
    RECTILUX_CPACK="${CMAKE_CPACK_COMMAND}")
endif()

# Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "rectilux")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Rectilux")
set(CPACK_PACKAGE_CONTACT "Rectilux maintainers <maintainers@rectilux.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "straighten photographs of flat documents")
# The control file's long description: CPack puts the summary first and
# indents these lines by one blank.
set(CPACK_PACKAGE_DESCRIPTION
  "rectilux finds the page in a photo, maps it onto an upright rectangle with
one perspective warp, frames it (margins, trim, quarter turns) and cleans
it (adaptive and automatic contrast, levels and sigmoid curves, denoising,
grey or black-and-white output). With -show every stage can be tuned in
windows with sliders; the accepted values are printed as command-line
options. rectilux-find prints the page corners of a cluttered photo.
rectilux-scan turns a batch of phone photos into upright, clean pages in
one command (page finder, perspective warp, upright turn read off the text
with Tesseract, document, grey or black-and-white looks).")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# Runtime dependencies: dpkg-shlibdeps reads them off the linked shared
# libraries (versioned, as Debian's own packages declare them). The codec
# and window libraries are not linked but loaded with dlopen when needed, so
# dpkg-shlibdeps cannot see them: they are named here, and CPack appends what
# dpkg-shlibdeps finds. Without it (no dpkg-dev) the whole list is written
# out: the OpenCV modules, libjpeg-turbo for the JPEG reader and writer, and
# the C++ runtime.
# rectilux-scan's Tesseract models are data packages, which no binary
# names either.
set(rectilux_loaded_depends
  "libopencv-imgcodecs406 (>= ${OpenCV_VERSION}), libopencv-highgui406 (>= ${OpenCV_VERSION}), tesseract-ocr-osd, tesseract-ocr-eng")
find_program(RECTILUX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RECTILUX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${rectilux_loaded_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libopencv-core406, libopencv-imgproc406, ${rectilux_loaded_depends}, libopencv-photo406, libjpeg62-turbo, libpng16-16, libtesseract5, liblept5, libgomp1, libstdc++6, libgcc-s1, libc6")
endif()

include(CPack)
