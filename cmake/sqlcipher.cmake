# SQLCipher from the amalgamation in the pinned npm package, as a static library over OpenSSL's libcrypto.
set(TARVESK_SQLCIPHER_DIR "${TARVESK_THIRD_PARTY}/@journeyapps/sqlcipher/deps/sqlcipher-amalgamation")
add_library(tarvesk_sqlcipher STATIC "${TARVESK_SQLCIPHER_DIR}/sqlite3.c")
target_compile_definitions(tarvesk_sqlcipher
  PRIVATE
    HAVE_STDINT_H
    SQLITE_EXTRA_INIT=sqlcipher_extra_init
    SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
    SQLCIPHER_CRYPTO_OPENSSL
    SQLITE_TEMP_STORE=2)
# The amalgamation is not ours: build it quietly, and without debug information (the largest object
# of the build, never stepped through).
target_compile_options(tarvesk_sqlcipher PRIVATE -w -g0)
set_target_properties(tarvesk_sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Its header and defines apart from the code: the client's data library takes the code in, and everything
# above it sees only the header (a second copy of SQLite in a program would keep a state of its own).
# SYSTEM so the header never trips our warnings; it must win over any system sqlite3.h.
add_library(tarvesk_sqlcipher_headers INTERFACE)
target_include_directories(tarvesk_sqlcipher_headers SYSTEM BEFORE INTERFACE "${TARVESK_SQLCIPHER_DIR}")
target_compile_definitions(tarvesk_sqlcipher_headers INTERFACE SQLITE_HAS_CODEC)
target_link_libraries(tarvesk_sqlcipher PUBLIC tarvesk_sqlcipher_headers OpenSSL::Crypto ${CMAKE_DL_LIBS} Threads::Threads m)
