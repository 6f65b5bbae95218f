# cpack -G DEB: one package of both programs. Depends comes from the shared
# libraries the binaries use (dpkg-shlibdeps) plus the Qt platform plugins, without
# which the window does not start; the CJK font is recommended for the Chinese captions.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vtq4620)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VTQ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the EEPROM of VTQ4620 boards")
set(CPACK_PACKAGE_DESCRIPTION
    "Boards built around the VTQ4620 USB audio controller boot from a small 24C02,\n24C04, 24C08 or 24C16 EEPROM. This package reads that EEPROM through the chip's\nUSB HID interface, shows and edits the configuration in English or Chinese,\nloads and saves .bin and .hex images, and writes, reads back and verifies.\n.\nIt holds the window vtq4620-config and the command-line tool vtq4620 for\nproduction lines and scripts, with a simulated bench of chips to work\nwithout a board.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VTQ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Chinese glyphs and Qt's own Chinese texts (the standard buttons of message boxes).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/postinst)
include(CPack)
