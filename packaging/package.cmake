# Included by CMakeLists.txt after the install rules: the AppStream metadata
# (installed with everything else) and the Debian package, which CPack's DEB
# generator makes from what `cmake --install` puts in place:
#   cpack -G DEB --config BUILD/CPackConfig.cmake    (scripts/package.sh does it)
# The package's version is the project's (the one --version prints); its
# dependencies are what dpkg-shlibdeps finds the binaries need; the binaries
# are stripped. What a Debian package carries beyond the install (the
# copyright file, the changelog, the README and the manual, compressed manual
# pages, the MIME definition of *.mod) finish_tree.cmake adds to CPack's
# staging tree before it is packed.

# The date of these sources, for the metadata's release and the changelog:
# SOURCE_DATE_EPOCH when set, else the last commit's, else now.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ORVANE_SOURCE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE ORVANE_SOURCE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR NOT ORVANE_SOURCE_EPOCH MATCHES "^[0-9]+$")
    string(TIMESTAMP ORVANE_SOURCE_EPOCH "%s" UTC)
  endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${ORVANE_SOURCE_EPOCH})
string(TIMESTAMP ORVANE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ORVANE_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

# AppStream: what software centres show of the program.
set(ORVANE_APPSTREAM_ID org.orvane.orvane)
configure_file(${CMAKE_SOURCE_DIR}/data/${ORVANE_APPSTREAM_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/metainfo/${ORVANE_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/metainfo/${ORVANE_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package.
set(ORVANE_PACKAGE_MAINTAINER "Orvane developers <maintainers@orvane.invalid>" CACHE STRING
  "The Maintainer field of the Debian package: a name and an e-mail address")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORVANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music tracker for MOD songs")
set(CPACK_PACKAGE_DESCRIPTION
  "Orvane edits and plays songs in the 31-sample MOD module format: a pattern
editor played from the computer keyboard or a MIDI keyboard, a sample editor
with loop points, filters, resampling and drawing, and live playback through
PulseAudio, ALSA or JACK while editing. Samples come from WAV, AIFF, FLAC, Ogg
Vorbis, Opus, MP3 and IFF 8SVX files; songs go out as WAV, FLAC, Ogg Vorbis or
MP3, or as one file per channel.

The package also holds orvane-cli, which describes, converts and renders songs
from a shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs open at run time, which dpkg-shlibdeps cannot see: SDL
# loads OpenGL (libgl1, with Mesa's drivers behind it), miniaudio loads ALSA,
# and PulseAudio when there (else it plays through ALSA).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libasound2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/finish_tree.cmake)
# For finish_tree.cmake, which sees only CPack's variables.
set(CPACK_ORVANE_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_ORVANE_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_ORVANE_DATADIR ${CMAKE_INSTALL_DATADIR})
set(CPACK_ORVANE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_ORVANE_STRIP ${CMAKE_STRIP})
include(CPack)
