# Build speed: a compiler cache and a fast linker when the machine has them, and precompiled headers of
# the Qt, QCoro, GoogleTest and standard headers most sources include. None of this changes what is built.

option(TARVESK_CCACHE "Compile through ccache when it is installed" ON)
option(TARVESK_FAST_LINKER "Link with mold (or lld) when it is installed" ON)
option(TARVESK_PCH "Precompile the common third-party headers" ON)

if(TARVESK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TARVESK_CCACHE_PROGRAM ccache)
  if(TARVESK_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${TARVESK_CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${TARVESK_CCACHE_PROGRAM}")
  endif()
endif()

# __FILE__ (GoogleTest's failure lines, log contexts) relative to the clone: the preprocessed sources of two
# clones of one commit are then the same, so the compiler cache serves the second from the first.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
endif()

if(TARVESK_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker IN ITEMS mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" TARVESK_HAS_LD_${linker})
    if(TARVESK_HAS_LD_${linker})
      add_link_options("-fuse-ld=${linker}")
      break()
    endif()
  endforeach()
endif()

# The application's libraries are shared: each of the many test programs then links only its own code
# against them, instead of copying the whole client (and its fonts, models and MuPDF) into every program.
# The programs find the libraries through the build tree's RPATH. OFF builds them static, as one program.
option(TARVESK_SHARED_LIBS "Build the application's libraries as shared libraries" ON)
if(TARVESK_SHARED_LIBS)
  set(TARVESK_LIBRARY_KIND SHARED)
else()
  set(TARVESK_LIBRARY_KIND STATIC)
endif()

# Debug information stays in .dwo files beside the objects instead of being copied into every program:
# the links (over a hundred test programs) read and write a fraction of the bytes.
option(TARVESK_SPLIT_DWARF "Keep debug information in .dwo files beside the objects" ON)
if(TARVESK_SPLIT_DWARF AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-gsplit-dwarf)
endif()

# Line tables only (-g1) for an optimised build with debug information: a crash's backtrace keeps its
# files and lines, and the heavier sources compile a third faster. The test command turns it on; a build
# for stepping through variables in a debugger leaves it off.
option(TARVESK_LINE_DEBUG_INFO "Debug information of line tables only in RelWithDebInfo builds" OFF)
if(TARVESK_LINE_DEBUG_INFO AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
                         "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

# mold and lld take an archive member for any undefined symbol it defines, wherever the archive stands
# on the command line. An inline function of the standard library that GoogleMock needs was so taken
# from the first of our objects that instantiated it, and that object pulled its whole area in after it:
# a pure-logic test program weighed 235 MB. Naming the standard library first resolves such symbols there.
if(TARVESK_HAS_LD_mold OR TARVESK_HAS_LD_lld)
  link_libraries(stdc++)
endif()

# Unity builds: each target's sources compiled in batches, a batch one translation unit, so the templates
# and coroutines its sources share (the providers' above all) are instantiated and optimised once a batch
# instead of once a source: a cold build takes a fraction of the CPU. The test command turns it on; an
# incremental build during development leaves it off (a change recompiles its whole batch).
option(TARVESK_UNITY_BUILD "Compile each target's sources in batches" OFF)
# 32 to a batch: 8 to a batch compiled the libraries in a quarter more CPU, 16 a seventh more.
set(TARVESK_UNITY_BATCH_SIZE 32 CACHE STRING "Sources in one batch of a unity build")
if(TARVESK_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TARVESK_UNITY_BATCH_SIZE})
  # A batch includes its sources as headers: GCC would warn of every lambda a coroutine frame holds.
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

# Headers only: the standard library, Qt, QCoro, GoogleTest. Never our own headers, which change often
# and would rebuild every user of a header on each change.
set(TARVESK_PCH_CORE
  <algorithm> <chrono> <functional> <memory> <optional> <stdexcept> <utility> <vector>
  <QByteArray> <QDate> <QDateTime> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList>
  <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QVariant>
  <qcoro/qcorotask.h>)
set(TARVESK_PCH_WIDGETS ${TARVESK_PCH_CORE}
  <QFrame> <QHBoxLayout> <QLabel> <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)
set(TARVESK_PCH_TESTS ${TARVESK_PCH_WIDGETS}
  <gtest/gtest.h> <gmock/gmock.h> <QTest> <QTemporaryDir> <qcoro/qcorotimer.h>)
# The local backend has no QCoro and no widgets. The HTTP server header stays out: only a few sources
# include it, and precompiling it costs more than they do.
set(TARVESK_PCH_SERVER
  <chrono> <condition_variable> <functional> <memory> <mutex> <optional> <stdexcept> <thread> <utility>
  <QByteArray> <QDateTime> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QString>
  <QStringList> <QUuid> <QVariant>)
set(TARVESK_PCH_SERVER_TESTS ${TARVESK_PCH_SERVER} <gtest/gtest.h> <gmock/gmock.h>)

# tarvesk_use_pch(target CORE|WIDGETS|TESTS): the target precompiles that set itself.
function(tarvesk_use_pch target set)
  if(TARVESK_PCH)
    target_precompile_headers(${target} PRIVATE ${TARVESK_PCH_${set}})
  endif()
endfunction()

# tarvesk_reuse_pch(target from): the target takes the precompiled headers of `from`, which must be
# compiled with the same flags (the test programs share one).
function(tarvesk_reuse_pch target from)
  if(TARVESK_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
