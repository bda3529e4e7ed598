# The program's folders as layers: one static library quillfast_FOLDER for each, which may include
# its own folder and the folders of the libraries it depends on, and nothing above them.
#
#   qf_add_layer(FOLDER [DEPENDS FOLDER...] SOURCES file.cpp... [WIN32_SOURCES file_win.cpp...])
#
# DEPENDS names the folders whose headers this folder includes: their libraries are linked PUBLIC,
# and this folder's include root holds them and whatever they may include in turn. The include root
# is a folder of the build tree, include-roots/FOLDER/, with one symbolic link per folder it may
# see; it is the library's only include folder of the project (PRIVATE, so a dependent does not
# inherit it: each library sees through its own root). `#include "engine/formatter.h"` in docx/
# then finds no such file. ARCHITECTURE.md has the table of layers; tests/CMakeLists.txt checks it.

set(QF_PROGRAM_FOLDERS text platform docx office engine shell)

function(qf_add_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPENDS;SOURCES;WIN32_SOURCES")
  if(NOT folder IN_LIST QF_PROGRAM_FOLDERS)
    message(FATAL_ERROR "qf_add_layer: ${folder} is not one of the program folders (${QF_PROGRAM_FOLDERS})")
  endif()
  set(target quillfast_${folder})
  set(sources ${ARG_SOURCES})
  if(WIN32)
    list(APPEND sources ${ARG_WIN32_SOURCES})
  endif()
  add_library(${target} STATIC ${sources})

  # The folders this one may include: itself and everything its dependencies may include.
  set(sees ${folder})
  foreach(dep IN LISTS ARG_DEPENDS)
    if(NOT TARGET quillfast_${dep})
      message(FATAL_ERROR "qf_add_layer(${folder}): the library of ${dep} must be added first")
    endif()
    get_target_property(dep_sees quillfast_${dep} QF_SEES)
    list(APPEND sees ${dep_sees})
    target_link_libraries(${target} PUBLIC quillfast_${dep})
  endforeach()
  list(REMOVE_DUPLICATES sees)

  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  file(MAKE_DIRECTORY ${root})
  foreach(other IN LISTS QF_PROGRAM_FOLDERS)
    if(other IN_LIST sees)
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${other} ${root}/${other} SYMBOLIC)
    else()
      file(REMOVE ${root}/${other})  # a link left by an earlier configure with other dependencies
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
  set_target_properties(${target} PROPERTIES QF_SEES "${sees}" QF_INCLUDE_ROOT ${root})
endfunction()
