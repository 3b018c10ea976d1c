find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Concurrent Network NetworkAuth Multimedia)
find_package(Qt6 6.4 COMPONENTS HttpServer WebSockets Sql Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo pangoft2 cairo-pdf fontconfig)
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
# Printing hands the PDF itself to a CUPS queue; without CUPS the pages are drawn onto the printer.
find_package(Cups)

# Pango and Cairo, poppler and Qt Multimedia are linked only into the modules loaded when first needed
# (src/modules): the program itself does not load their fifty libraries at every start.
set(ORLUMO_CORE_LIBS
    Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent Qt6::NetworkAuth
    QCoro6::Core QCoro6::Network
    OpenSSL::Crypto PkgConfig::LIBZIP PkgConfig::XLSXWRITER)
set(ORLUMO_UI_LIBS Qt6::Widgets Qt6::Svg Qt6::PrintSupport)
find_package(Qt6 6.4 REQUIRED COMPONENTS PrintSupport)

# The Arabic font ships inside the binary as a Qt resource, copied from the system package.
set(ORLUMO_AMIRI_CANDIDATES
    /usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf
    /usr/share/fonts/truetype/fonts-hosny-amiri/Amiri-Regular.ttf)
set(ORLUMO_AMIRI_FONT "")
foreach(_f ${ORLUMO_AMIRI_CANDIDATES})
  if(EXISTS ${_f} AND NOT ORLUMO_AMIRI_FONT)
    set(ORLUMO_AMIRI_FONT ${_f})
  endif()
endforeach()
if(NOT ORLUMO_AMIRI_FONT)
  message(FATAL_ERROR "The Amiri font is missing (package fonts-hosny-amiri). Run scripts/install-deps.sh first.")
endif()
get_filename_component(_amiri_dir ${ORLUMO_AMIRI_FONT} DIRECTORY)
set(ORLUMO_AMIRI_BOLD "${_amiri_dir}/Amiri-Bold.ttf")
set(_fonts_dir ${CMAKE_BINARY_DIR}/generated/fonts)
file(MAKE_DIRECTORY ${_fonts_dir})
configure_file(${ORLUMO_AMIRI_FONT} ${_fonts_dir}/Amiri-Regular.ttf COPYONLY)
set(_qrc_files "    <file>fonts/Amiri-Regular.ttf</file>\n")
if(EXISTS ${ORLUMO_AMIRI_BOLD})
  configure_file(${ORLUMO_AMIRI_BOLD} ${_fonts_dir}/Amiri-Bold.ttf COPYONLY)
  string(APPEND _qrc_files "    <file>fonts/Amiri-Bold.ttf</file>\n")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/generated/fonts.qrc.in
     "<RCC>\n  <qresource prefix=\"/\">\n${_qrc_files}  </qresource>\n</RCC>\n")
configure_file(${CMAKE_BINARY_DIR}/generated/fonts.qrc.in ${CMAKE_BINARY_DIR}/generated/fonts.qrc COPYONLY)
set(ORLUMO_FONT_QRC ${CMAKE_BINARY_DIR}/generated/fonts.qrc)
set(ORLUMO_AMIRI_FONT_FILE ${ORLUMO_AMIRI_FONT} CACHE INTERNAL "")
