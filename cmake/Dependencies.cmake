# Debian 12 packages, installed by scripts/install-deps.sh.
find_package(Threads REQUIRED)

# wxBase only for the libraries and the console program: threads, mutexes,
# semaphores.  FindwxWidgets of CMake 3.25 has no imported target, so wrap its
# variables in one.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS base)
add_library(morvane_wxbase INTERFACE)
target_include_directories(morvane_wxbase SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
# The interactive program's own sources (property MORVANE_GUI) take the toolkit's
# GUI headers; everything else is built against wxBase alone.
target_compile_definitions(morvane_wxbase INTERFACE ${wxWidgets_DEFINITIONS}
  $<$<NOT:$<BOOL:$<TARGET_PROPERTY:MORVANE_GUI>>>:wxUSE_GUI=0>)
target_compile_options(morvane_wxbase INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(morvane_wxbase INTERFACE ${wxWidgets_LIBRARIES})

find_package(PkgConfig REQUIRED)
pkg_check_modules(LAPACKE REQUIRED IMPORTED_TARGET lapacke)
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
add_library(morvane_lapack INTERFACE)
target_link_libraries(morvane_lapack INTERFACE PkgConfig::LAPACKE PkgConfig::OPENBLAS)

find_package(GTest)
