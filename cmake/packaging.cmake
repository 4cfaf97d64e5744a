# The Debian package: `cpack -G DEB` in a build folder, after the build.
# Its dependencies are read from the built binaries by dpkg-shlibdeps; the
# desktop tools the editor runs for the clipboard and capture are
# recommended, since a session needs only those of its own kind.

# cpack installs what was built and builds nothing more (a test build holds
# only the targets it needs).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME morvale-draw)
set(CPACK_PACKAGE_VENDOR "morvale-draw developers")
set(CPACK_PACKAGE_CONTACT "morvale-draw developers <morvale-draw@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor for marking up screenshots")
set(CPACK_PACKAGE_DESCRIPTION
    "Open, paste or capture a picture, mark it up with lines, arrows, rectangles\n\
and texts, blur or pixelate what must not be seen, and save or copy the result.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY morvale-draw)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor library sits in a private folder; shlibdeps must read it too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Loaded at run time by name: Qt's platform plug-ins and the icon font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-material-design-icons-iconfont")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xclip, maim, wl-clipboard, grim, slurp, xdg-desktop-portal, qt6-wayland, gnome-keyring")
include(CPack)
