# Every folder adds its sources by glob, so a new file needs no build edit.
function(orlumo_glob_sources out)
  set(_all "")
  foreach(_dir ${ARGN})
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.qrc)
    list(APPEND _all ${_found})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# One small precompiled header per kind, of the headers most files include. The umbrella headers
# (<QtCore>, <QtGui>, ...) made a 360 MB header that every file spent longer loading than it saved.
set(ORLUMO_PCH_ENGINE
    <algorithm> <functional> <map> <memory> <optional> <stdexcept> <vector>
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QObject> <QString> <QStringList> <QUrl>
    <nlohmann/json.hpp>)
set(ORLUMO_PCH_CORE ${ORLUMO_PCH_ENGINE} <QCoro/QCoroTask>)
set(ORLUMO_PCH_UI ${ORLUMO_PCH_CORE}
    <QEvent> <QHBoxLayout> <QLabel> <QPainter> <QPointer> <QPushButton> <QScrollArea> <QTimer> <QToolButton>
    <QVBoxLayout> <QWidget>)
set(ORLUMO_PCH_TESTS ${ORLUMO_PCH_UI} <QLineEdit> <QSignalSpy> <QTemporaryDir> <QTest> <gtest/gtest.h>)

function(orlumo_pch target kind)
  if(kind STREQUAL "engine")
    target_precompile_headers(${target} PRIVATE ${ORLUMO_PCH_ENGINE})
  elseif(kind STREQUAL "ui")
    target_precompile_headers(${target} PRIVATE ${ORLUMO_PCH_UI})
  elseif(kind STREQUAL "tests")
    target_precompile_headers(${target} PRIVATE ${ORLUMO_PCH_TESTS})
  else()
    target_precompile_headers(${target} PRIVATE ${ORLUMO_PCH_CORE})
  endif()
endfunction()

# tools/<name>/*.cpp becomes the program <name>, linked with the core library. A tool that needs
# more (other libraries) brings its own CMakeLists.txt.
function(orlumo_add_tools root)
  file(GLOB _dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${root}/*)
  foreach(_d ${_dirs})
    if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    elseif(IS_DIRECTORY ${_d})
      file(GLOB _srcs CONFIGURE_DEPENDS ${_d}/*.cpp ${_d}/*.h)
      list(FILTER _srcs EXCLUDE REGEX ".*\\.py$")
      if(_srcs)
        get_filename_component(_name ${_d} NAME)
        add_executable(${_name} ${_srcs})
        target_link_libraries(${_name} PRIVATE orlumo_core)
        orlumo_warnings(${_name})
      endif()
    endif()
  endforeach()
endfunction()
