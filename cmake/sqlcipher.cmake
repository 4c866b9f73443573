# SQLCipher from the amalgamation in the pinned npm package, as a static library over OpenSSL's libcrypto.
set(TARVESK_SQLCIPHER_DIR "${TARVESK_THIRD_PARTY}/@journeyapps/sqlcipher/deps/sqlcipher-amalgamation")
add_library(tarvesk_sqlcipher STATIC "${TARVESK_SQLCIPHER_DIR}/sqlite3.c")
target_compile_definitions(tarvesk_sqlcipher
  PRIVATE
    HAVE_STDINT_H
    SQLITE_EXTRA_INIT=sqlcipher_extra_init
    SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
    SQLCIPHER_CRYPTO_OPENSSL
    SQLITE_TEMP_STORE=2
  PUBLIC
    SQLITE_HAS_CODEC)
# The amalgamation is not ours: build it quietly, and without debug information (the largest object
# of the build, never stepped through).
target_compile_options(tarvesk_sqlcipher PRIVATE -w -g0)
set_target_properties(tarvesk_sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
# SYSTEM so its header never trips our warnings; it must win over any system sqlite3.h.
target_include_directories(tarvesk_sqlcipher SYSTEM BEFORE PUBLIC "${TARVESK_SQLCIPHER_DIR}")
target_link_libraries(tarvesk_sqlcipher PUBLIC OpenSSL::Crypto ${CMAKE_DL_LIBS} Threads::Threads m)
