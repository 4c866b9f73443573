# Build-time settings. The defaults point at the local backend that scripts/run starts; a build for the
# hosted service passes its own values. Nothing secret for the hosted service is built in.
set(TARVESK_BACKEND_URL "http://127.0.0.1:54321" CACHE STRING "Backend address")
set(TARVESK_ANON_KEY "tarvesk-local-anon-key" CACHE STRING "Anonymous key the backend expects on every request")
set(TARVESK_SYNC_URL "http://127.0.0.1:54321" CACHE STRING "Sync service address")
set(TARVESK_UPDATE_HOST "http://127.0.0.1:54321/updates" CACHE STRING "Where the release manifest latest.json is served")
set(TARVESK_SIGNIN_DOMAIN "tarvesk.local" CACHE STRING "Domain appended to user names to form sign-in addresses")

configure_file("${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in"
               "${CMAKE_BINARY_DIR}/generated/tarvesk/build_settings.h" @ONLY)

# The sync client extension ships in the npm package as one binary per platform.
set(TARVESK_SYNC_EXTENSION_FILE "libpowersync_x64.linux.so")
set(TARVESK_SYNC_EXTENSION_SOURCE "${TARVESK_THIRD_PARTY}/@powersync/node/lib/${TARVESK_SYNC_EXTENSION_FILE}")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
configure_file("${TARVESK_SYNC_EXTENSION_SOURCE}" "${CMAKE_BINARY_DIR}/bin/${TARVESK_SYNC_EXTENSION_FILE}" COPYONLY)

# Fonts go into a Qt resource under /fonts.
set(TARVESK_FONT_FILES)
foreach(font IN ITEMS
    "@ibm/plex-sans-arabic/fonts/complete/woff/IBMPlexSansArabic-Regular.woff"
    "@ibm/plex-sans-arabic/fonts/complete/woff/IBMPlexSansArabic-Medium.woff"
    "@ibm/plex-sans-arabic/fonts/complete/woff/IBMPlexSansArabic-SemiBold.woff"
    "@ibm/plex-sans-arabic/fonts/complete/woff/IBMPlexSansArabic-Bold.woff"
    "@ibm/plex-mono/fonts/complete/woff/IBMPlexMono-Regular.woff"
    "@ibm/plex-mono/fonts/complete/woff/IBMPlexMono-Medium.woff"
    "@ibm/plex-mono/fonts/complete/woff/IBMPlexMono-SemiBold.woff"
    "@ibm/plex-mono/fonts/complete/woff/IBMPlexMono-Bold.woff")
  set(path "${TARVESK_THIRD_PARTY}/${font}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Font ${font} is missing: run scripts/setup")
  endif()
  get_filename_component(name "${font}" NAME)
  set_source_files_properties("${path}" PROPERTIES QT_RESOURCE_ALIAS "fonts/${name}")
  list(APPEND TARVESK_FONT_FILES "${path}")
endforeach()
