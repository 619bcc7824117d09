# tillant_lib: the program's own code, one static library over the subsystem
# folders (they depend on each other as the system does). app/ and the tests
# link it. Sources are picked up from the folders, so a new class needs no edit here.
set(TILLANT_AREAS controller base ui data receipt devices links screens exchange fuel)
set(TILLANT_LIB_SOURCES)
foreach(area ${TILLANT_AREAS})
  file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${area}/*.cpp ${CMAKE_SOURCE_DIR}/${area}/*.h)
  list(APPEND TILLANT_LIB_SOURCES ${area_sources})
endforeach()

if(NOT TILLANT_LIB_SOURCES)
  return()
endif()
get_property(TILLANT_PLATFORM_LIBS GLOBAL PROPERTY TILLANT_PLATFORM_LIBS)
find_package(OpenSSL REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Multimedia SerialPort PrintSupport)

add_library(tillant_lib STATIC ${TILLANT_LIB_SOURCES})
set_target_properties(tillant_lib PROPERTIES AUTOMOC ON)
target_link_libraries(tillant_lib PUBLIC ${TILLANT_PLATFORM_LIBS} Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Multimedia Qt6::SerialPort Qt6::PrintSupport OpenSSL::Crypto uuid Threads::Threads)
target_compile_definitions(tillant_lib PUBLIC TILLANT_VERSION="${PROJECT_VERSION}")

# The exchange's transport and archives. libzip's CMake package file is broken
# on this distribution; pkg-config is used for all three.
pkg_check_modules(TILLANT_EXCHANGE_DEPS REQUIRED IMPORTED_TARGET libcurl libgcab-1.0 libzip)
target_link_libraries(tillant_lib PUBLIC PkgConfig::TILLANT_EXCHANGE_DEPS)

# The pump controller link drives the packet driver's exports.
if(TARGET portpack)
  target_link_libraries(tillant_lib PUBLIC portpack)
endif()
