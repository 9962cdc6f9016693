# Installation layout and the Debian package.
#
# The agent companion files sit in the executable's own folder, the
# installation folder the guide describes: lib/penrook holds both, and
# bin/penrook links to the executable there. The host finds AGENTS.md beside
# the executable it resolves through that link.
include(GNUInstallDirs)

set(penrook_app_id com.halberk.penrook)
set(penrook_app_dir lib/penrook)

install(TARGETS penrook RUNTIME DESTINATION ${penrook_app_dir})
install(FILES
    ${PROJECT_SOURCE_DIR}/resources/AGENTS.md
    ${PROJECT_SOURCE_DIR}/resources/tools.json
    ${PROJECT_SOURCE_DIR}/resources/agent.json
    ${PROJECT_SOURCE_DIR}/resources/cli-help.txt
    ${PROJECT_SOURCE_DIR}/resources/NOTICE.txt
  DESTINATION ${penrook_app_dir})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${penrook_app_dir}/penrook
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/penrook\" SYMBOLIC)
")

# Desktop integration: the entry is named after the application id so that
# the desktop matches the running window to it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/penrook.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  RENAME ${penrook_app_id}.desktop)
install(FILES ${PROJECT_SOURCE_DIR}/resources/penrook.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME penrook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Halberk)
set(CPACK_PACKAGE_CONTACT "Halberk <support@halberk.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Word processor for HTML, Word and plain-text documents")
set(CPACK_PACKAGE_DESCRIPTION
  "Penrook edits, prints and saves HTML documents, Word documents and plain text on real pages. AI agents and scripts can drive the live editor through the Model Context Protocol.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Halberk <support@halberk.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Register the desktop entry's document types when the package is installed
# or removed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Let dpkg-shlibdeps compute the library dependencies where it exists; the
# listed ones are the toolkit and web engine the host links against.
find_program(PENROOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PENROOK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0, libgtk-3-0")
endif()

# Fonts of the same widths as Word's common families (Calibri, Cambria, Arial,
# Arial Narrow, Times New Roman, Courier New): the document stylesheet maps
# those families onto them, so that documents wrap as they were written.
# The British English dictionary that the engine's spell checker (enchant,
# which the web engine depends on) checks the editor's text in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-liberation2, fonts-liberation, hunspell-en-gb")

include(CPack)
