# The Debian package (scripts/package runs `cpack -G DEB` in build/): the program in /usr/bin, the
# page in /usr/share/quillfast/ui, a desktop entry with the logo in the hicolor sizes the page has,
# and lintian overrides for the libraries linked statically on purpose.
include(GNUInstallDirs)

install(FILES packaging/linux/quillfast.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 192 256)
  install(FILES ui/logo-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quillfast.png)
endforeach()
install(FILES ui/logo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME quillfast.svg)
# A native package's changelog and the manual page, compressed as Debian policy wants (no name or time in the gzip header).
configure_file(packaging/linux/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog)
install(FILES packaging/linux/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillfast)
configure_file(packaging/linux/quillfast.1 ${CMAKE_BINARY_DIR}/packaging/quillfast.1 COPYONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/quillfast.1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quillfast.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/linux/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quillfast)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillfast)
set(CPACK_PACKAGE_VENDOR Plumeth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-click layout of Chinese official documents")
# No line of the long description may start with a full stop (it would read as a control line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillfast (公文一键排版) turns a Word, WPS, plain-text or Markdown
file into a Word document laid out in the house style of Chinese official
documents: titles, four heading levels, attachments, captions, body text on
a fixed grid, margins and page numbers. It runs in a browser window served
from the local machine; documents never leave it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Plumeth Quillfast team <quillfast@plumeth.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QF_DEFAULT_DOWNLOAD_URL}")
# Shared libraries the program links (libc, libm, libgcc) from dpkg-shlibdeps; libcurl is opened at
# run time for the links file only, LibreOffice converts .doc/.wps, a Chromium-family browser shows
# the window in application mode, xdg-open and zenity open folders and the save dialog.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libcurl4, libreoffice-writer | libreoffice-writer-nogui, chromium | google-chrome-stable | microsoft-edge-stable, xdg-utils, zenity")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
