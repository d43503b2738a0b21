# `make package`: a Debian package of the installed program. Its dependencies are worked out from
# the shared libraries the programs link, so they follow whatever the build machine links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME delist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plans when an item's listing ends, away from its strongest competitors")
set(CPACK_PACKAGE_CONTACT "Delist Planner maintainers <maintainers@delistplanner.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (standard buttons, file dialogs) in Chinese; read at start, linked by nothing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_STRIP_FILES ON)
include(CPack)
