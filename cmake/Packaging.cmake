# Debian package of the install rules: `cpack -G DEB` in a build folder writes
# pellux_<version>_<arch>.deb with the program, the manual page and whatever else is installed.
set(PELLUX_PACKAGE_CONTACT "pellux maintainers <maintainers@users.noreply.c-seed-dd0320ff.example>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME pellux)
set(CPACK_PACKAGE_VENDOR "pellux")
set(CPACK_PACKAGE_CONTACT "${PELLUX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unattended FTP batch client")
set(CPACK_PACKAGE_DESCRIPTION
  "pellux connects to one FTP server, logs in, runs a batch of transfer and file-management\n\
commands, reports every step, keeps an optional session log, stops on a failed critical\n\
command and writes the commands not yet run to a failure file so the batch can be resumed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The dependencies come from the installed binaries themselves: the C library from the
# program, OpenSSL 3 from the TLS module and OpenSSL 3 and zlib from the digest module (which
# the program loads on first use).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
