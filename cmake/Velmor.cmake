# Build settings shared by every target of the project.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # CCACHE_BASEDIR lets a fresh clone in another folder reuse the cache.
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)

if(VELMOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The race check: -O1 keeps the run fast enough while the stacks stay readable.
if(VELMOR_TSAN)
  if(VELMOR_SANITIZE)
    message(FATAL_ERROR "VELMOR_TSAN and VELMOR_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -O1 -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(VELMOR_TSAN_OPTIONS "second_deadlock_stack=1:history_size=4:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
endif()

# The fuzz build instruments everything for coverage; each target links libFuzzer itself.
if(VELMOR_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for our own code only; outside headers are included as system headers.
function(velmor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# velmor_own_headers(<out_var>): the headers of the current folder and of its subfolders
# that are not libraries' folders (those hold a CMakeLists.txt); empty when the folder
# holds no library folder, so the whole folder can be offered.
function(velmor_own_headers out_var)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE lists LIST_DIRECTORIES false RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  set(${out_var} "" PARENT_SCOPE)
  if(NOT lists)
    return()
  endif()
  set(libdirs "")
  foreach(list IN LISTS lists)
    get_filename_component(sub ${list} DIRECTORY)
    list(APPEND libdirs ${sub})
  endforeach()
  file(GLOB_RECURSE headers LIST_DIRECTORIES false RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.h)
  set(own "")
  foreach(header IN LISTS headers)
    set(keep TRUE)
    foreach(sub IN LISTS libdirs)
      string(FIND "${header}" "${sub}/" at)
      if(at EQUAL 0)
        set(keep FALSE)
      endif()
    endforeach()
    if(keep)
      list(APPEND own ${header})
    endif()
  endforeach()
  set(${out_var} ${own} PARENT_SCOPE)
endfunction()

# velmor_include_root(<target> [HEADERS <h>...]): the include folder a library publishes.
# Each holds a link named after the library's source folder ("foundation", "platform/fs"),
# so "foundation/Str.h" is found exactly by the code that links the library, and an
# include from a subsystem the code does not link fails to compile. With HEADERS, the
# folder offers only those headers: a small service library in a higher subsystem's
# folder does not open the rest of that folder to its users.
function(velmor_include_root target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT ARG_HEADERS)
    # A folder that holds the folders of other libraries offers only its own headers,
    # so linking a subsystem's main library opens none of the libraries beside it.
    velmor_own_headers(ARG_HEADERS)
  endif()
  if(ARG_HEADERS)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${rel})
    foreach(header IN LISTS ARG_HEADERS)
      get_filename_component(folder ${root}/${rel}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${rel}/${header} SYMBOLIC)
    endforeach()
  else()
    string(REPLACE "/" "_" key ${rel})
    set(root ${CMAKE_BINARY_DIR}/include/${key})
    get_filename_component(parent ${root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    # Made afresh, so a build folder follows a checkout that moved.
    file(REMOVE ${root}/${rel})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# One static library per subsystem folder or platform layer. Its users see the headers
# of what it links publicly; what it links privately stays out of their include path.
function(velmor_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velmor_include_root(${name} HEADERS ${ARG_HEADERS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  velmor_warnings(${name})
endfunction()

# One GoogleTest binary per subsystem, registered with CTest. Every test runs with a
# fresh VELMOR_HOME and Qt's offscreen platform, never touching the real home folder.
function(velmor_test_binary name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} velmor_testmain GTest::gtest GTest::gmock)
  velmor_warnings(${name})
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/run-with-home.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=${VELMOR_TSAN_OPTIONS}")
endfunction()
